// The three IBIS-AMI entry points of the receiver: thin C wrappers around
// RxModel. Nothing thrown crosses the C boundary; every refusal is described
// in rx/rx_model.h.
#include "corvane_ami_rx.h"
#include "rx/rx_model.h"

extern "C" {

// A null AMI_memory_handle returns 0 at once. Otherwise the handle is set to
// the new instance (null only when the heap cannot supply one), and the
// instance's output string and message are handed back (each skipped when
// null), also after a refusal, so that AMI_Close frees whatever was made.
long AMI_Init(double* impulse_matrix, long row_size, long aggressors, double sample_interval, double bit_time,
              char* AMI_parameters_in, char** AMI_parameters_out, void** AMI_memory_handle, char** msg) {
  if (AMI_memory_handle == nullptr) return 0;
  *AMI_memory_handle = nullptr;
  if (AMI_parameters_out != nullptr) *AMI_parameters_out = nullptr;
  if (msg != nullptr) *msg = nullptr;
  try {
    corvane::RxModel* model = corvane::New_RxModel();
    *AMI_memory_handle = model;
    if (model == nullptr) return 0;
    const int ok = corvane::Init_RxModel(model, impulse_matrix, row_size, aggressors, sample_interval,
                                         bit_time, AMI_parameters_in);
    if (AMI_parameters_out != nullptr) *AMI_parameters_out = model->params_out;
    if (msg != nullptr) *msg = model->message;
    return ok;
  } catch (...) {
    return 0;
  }
}

// AMI_parameters_out receives the Out parameters of this call (the
// instance's text, valid until the next call or AMI_Close).
long AMI_GetWave(double* wave, long wave_size, double* clock_times, char** AMI_parameters_out,
                 void* AMI_memory) {
  try {
    return corvane::GetWave_RxModel(static_cast<corvane::RxModel*>(AMI_memory), wave, wave_size, clock_times,
                                    AMI_parameters_out);
  } catch (...) {
    return 0;
  }
}

// A null instance does nothing and returns 0.
long AMI_Close(void* AMI_memory) {
  if (AMI_memory == nullptr) return 0;
  try {
    corvane::Free_RxModel(static_cast<corvane::RxModel*>(AMI_memory));
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
