// The receiver's three IBIS-AMI entry points: the kit's bodies
// (ami/entry_points.h) on RxModel's routines. Every refusal is described in
// rx/rx_model.h. AMI_GetWave hands back the Out parameters of its call
// through AMI_parameters_out (the instance's text, valid until the next call
// or AMI_Close).
#include "ami/entry_points.h"
#include "corvane_ami.h"
#include "rx/rx_model.h"

namespace {

using corvane::RxModel;

RxModel* Rx(void* model) { return static_cast<RxModel*>(model); }

constexpr corvane::ModelRoutines kRxRoutines{
    []() { return static_cast<void*>(corvane::New_RxModel()); },
    [](void* model, double* impulse_matrix, long row_size, long aggressors, double sample_interval,
       double bit_time, const char* params_in) {
      return corvane::Init_RxModel(Rx(model), impulse_matrix, row_size, aggressors, sample_interval, bit_time,
                                   params_in);
    },
    [](void* model) { return Rx(model)->params_out; },
    [](void* model) { return Rx(model)->message; },
    [](void* model, double* wave, long wave_size, double* clock_times, char** params_out) {
      return corvane::GetWave_RxModel(Rx(model), wave, wave_size, clock_times, params_out);
    },
    [](void* model) { corvane::Free_RxModel(Rx(model)); },
    "(corvane_ami_rx)",
    "corvane_ami_rx: AMI_Init done, no warnings.\n",
};

}  // namespace

CORVANE_AMI_ENTRY_POINTS(kRxRoutines)
