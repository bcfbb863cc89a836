// The transmitter's three IBIS-AMI entry points: the kit's bodies
// (ami/entry_points.h) on TxModel's routines. Every refusal is described in
// tx/tx_model.h. aggressors is not used; AMI_GetWave hands back the root
// alone through AMI_parameters_out (the model has no Out parameters).
#include "ami/entry_points.h"
#include "corvane_ami.h"
#include "tx/tx_model.h"

namespace {

using corvane::TxModel;

TxModel* Tx(void* model) { return static_cast<TxModel*>(model); }

constexpr corvane::ModelRoutines kTxRoutines{
    []() { return static_cast<void*>(corvane::New_TxModel()); },
    [](void* model, double* impulse_matrix, long row_size, long, double sample_interval, double bit_time,
       const char* params_in) {
      return corvane::Init_TxModel(Tx(model), impulse_matrix, row_size, sample_interval, bit_time, params_in);
    },
    [](void* model) { return Tx(model)->params_out; },
    [](void* model) { return corvane::TxModel_Message(Tx(model)); },
    [](void* model, double* wave, long wave_size, double* clock_times, char**) {
      return corvane::GetWave_TxModel(Tx(model), wave, wave_size, clock_times);
    },
    [](void* model) { corvane::Free_TxModel(Tx(model)); },
    "(corvane_q4_vtr_ami_tx)",
    "corvane_q4_vtr_ami_tx: AMI_Init done, no warnings.\n",
};

}  // namespace

CORVANE_AMI_ENTRY_POINTS(kTxRoutines)
