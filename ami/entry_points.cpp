#include "ami/entry_points.h"

namespace corvane {

long Model_AMI_Init(const ModelRoutines& model, double* impulse_matrix, long row_size, long aggressors,
                    double sample_interval, double bit_time, char* AMI_parameters_in,
                    char** AMI_parameters_out, void** AMI_memory_handle, char** msg) {
  if (AMI_memory_handle == nullptr) return 0;
  // The host's pointers are set before anything can fail, so that even an
  // unexpected failure leaves them null rather than as the host left them.
  *AMI_memory_handle = nullptr;
  if (AMI_parameters_out != nullptr) *AMI_parameters_out = nullptr;
  if (msg != nullptr) *msg = nullptr;
  try {
    void* instance = model.create();
    *AMI_memory_handle = instance;
    if (instance == nullptr) return 0;
    const int ok = model.init(instance, impulse_matrix, row_size, aggressors, sample_interval, bit_time,
                              AMI_parameters_in);
    if (AMI_parameters_out != nullptr) *AMI_parameters_out = model.params_out(instance);
    if (msg != nullptr) *msg = model.message(instance);
    return ok;
  } catch (...) {
    return 0;
  }
}

long Model_AMI_GetWave(const ModelRoutines& model, double* wave, long wave_size, double* clock_times,
                       char** AMI_parameters_out, void* AMI_memory) {
  try {
    return model.get_wave(AMI_memory, wave, wave_size, clock_times, AMI_parameters_out);
  } catch (...) {
    return 0;
  }
}

long Model_AMI_Close(const ModelRoutines& model, void* AMI_memory) {
  if (AMI_memory == nullptr) return 0;
  try {
    model.release(AMI_memory);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace corvane
