#include "ami/entry_points.h"

namespace corvane {

namespace {

// Refusal lines for failures that leave no instance text to hand out.
constexpr char kNoHandle[] = "**Error** AMI_Init: AMI_memory_handle is null; no instance was made.\n";
constexpr char kNoStorage[] = "**Error** AMI_Init: no storage for the instance.\n";
constexpr char kFailed[] = "**Error** AMI_Init: the instance could not be set up.\n";

// The host gets char*; it never writes the model's strings.
char* Text(const char* text) { return const_cast<char*>(text); }

}  // namespace

long Model_AMI_Init(const ModelRoutines& model, double* impulse_matrix, long row_size, long aggressors,
                    double sample_interval, double bit_time, char* AMI_parameters_in,
                    char** AMI_parameters_out, void** AMI_memory_handle, char** msg) {
  // The host's strings are set before anything can fail, so that even an
  // unexpected failure leaves them readable rather than as the host left them.
  if (AMI_parameters_out != nullptr) *AMI_parameters_out = Text(model.root_only);
  if (msg != nullptr) *msg = Text(kFailed);
  if (AMI_memory_handle == nullptr) {
    if (msg != nullptr) *msg = Text(kNoHandle);
    return 0;
  }
  *AMI_memory_handle = nullptr;
  try {
    void* instance = model.create();
    *AMI_memory_handle = instance;
    if (instance == nullptr) {
      if (msg != nullptr) *msg = Text(kNoStorage);
      return 0;
    }
    const int ok = model.init(instance, impulse_matrix, row_size, aggressors, sample_interval, bit_time,
                              AMI_parameters_in);
    char* const params_out = model.params_out(instance);
    if (AMI_parameters_out != nullptr && params_out != nullptr) *AMI_parameters_out = params_out;
    if (msg != nullptr) {
      char* const message = model.message(instance);
      *msg = message != nullptr ? message : Text(ok != 0 ? model.no_warnings : kFailed);
    }
    return ok;
  } catch (...) {
    return 0;
  }
}

long Model_AMI_GetWave(const ModelRoutines& model, double* wave, long wave_size, double* clock_times,
                       char** AMI_parameters_out, void* AMI_memory) {
  if (AMI_parameters_out != nullptr) *AMI_parameters_out = Text(model.root_only);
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
