// The three IBIS-AMI entry points: thin C wrappers around TxModel. Nothing
// thrown crosses the C boundary; every refusal is described in
// model/tx_model.h.
#include "corvane_q4_vtr_ami_tx.h"
#include "tx/tx_model.h"

extern "C" {

// A null AMI_memory_handle returns 0 at once. Otherwise the handle is set to
// the new instance (null only when the heap cannot supply one), and the
// instance's output string and message are handed back through
// AMI_parameters_out and msg (each skipped when null), also after a refusal,
// so that AMI_Close frees whatever was made. aggressors is not used.
long AMI_Init(double* impulse_matrix, long row_size, long aggressors, double sample_interval, double bit_time,
              char* AMI_parameters_in, char** AMI_parameters_out, void** AMI_memory_handle, char** msg) {
  static_cast<void>(aggressors);
  if (AMI_memory_handle == nullptr) return 0;
  // The host's pointers are set before anything can fail, so that even an
  // unexpected failure leaves them null rather than as the host left them.
  *AMI_memory_handle = nullptr;
  if (AMI_parameters_out != nullptr) *AMI_parameters_out = nullptr;
  if (msg != nullptr) *msg = nullptr;
  try {
    corvane::TxModel* model = corvane::New_TxModel();
    *AMI_memory_handle = model;
    if (model == nullptr) return 0;
    const int ok =
        corvane::Init_TxModel(model, impulse_matrix, row_size, sample_interval, bit_time, AMI_parameters_in);
    if (AMI_parameters_out != nullptr) *AMI_parameters_out = model->params_out;
    if (msg != nullptr) *msg = corvane::TxModel_Message(model);
    return ok;
  } catch (...) {
    return 0;
  }
}

// AMI_parameters_out is not touched.
long AMI_GetWave(double* wave, long wave_size, double* clock_times, char** AMI_parameters_out,
                 void* AMI_memory) {
  static_cast<void>(AMI_parameters_out);
  try {
    return corvane::GetWave_TxModel(static_cast<corvane::TxModel*>(AMI_memory), wave, wave_size, clock_times);
  } catch (...) {
    return 0;
  }
}

// A null instance does nothing and returns 0.
long AMI_Close(void* AMI_memory) {
  if (AMI_memory == nullptr) return 0;
  try {
    corvane::Free_TxModel(static_cast<corvane::TxModel*>(AMI_memory));
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
