// A stand-in for another vendor's model, built by the tests as a shared
// library of its own and loaded into the same process as ours.
//
// It is built the careless way: default visibility, no version script, no
// -Bsymbolic, so every routine below sits in the process's global symbol
// scope once the library is loaded with RTLD_GLOBAL. It exports the three
// IBIS-AMI entry points and two routines named like the block library's FIR
// run routine: corvane::Run_FirFilter with the very same signature (as
// another model built on an older copy of the block library would have), and
// a plain C Run_FirFilter. Its own behaviour is fixed and trivial so that a
// test can tell it apart from ours:
//   AMI_Init     column 0 of the impulse matrix times 0.5; output string
//                "(foreign_model)"; message null.
//   AMI_GetWave  y[i] = 2 x[i] + 1 through its corvane::Run_FirFilter.
//   Run_FirFilter (both)  output[i] = 2 input[i] + 1.
#include <cstdlib>
#include <cstring>

#include "blocks/fir_filter.h"

namespace corvane {

void Run_FirFilter(const double* input, int count, FirFilter filter, int reset, double* output) {
  (void)filter;
  (void)reset;
  for (int i = 0; i < count; ++i) output[i] = 2.0 * input[i] + 1.0;
}

}  // namespace corvane

namespace {

struct ForeignInstance {
  char* params_out;
};

}  // namespace

extern "C" {

void Run_FirFilter(const double* input, int count, double* output);
void Run_FirFilter(const double* input, int count, double* output) {
  corvane::Run_FirFilter(input, count, corvane::FirFilter{}, 0, output);
}

long AMI_Init(double* impulse_matrix, long row_size, long aggressors, double sample_interval, double bit_time,
              char* AMI_parameters_in, char** AMI_parameters_out, void** AMI_memory_handle, char** msg);
long AMI_Init(double* impulse_matrix, long row_size, long aggressors, double sample_interval, double bit_time,
              char* AMI_parameters_in, char** AMI_parameters_out, void** AMI_memory_handle, char** msg) {
  (void)aggressors;
  (void)sample_interval;
  (void)bit_time;
  (void)AMI_parameters_in;
  auto* instance = static_cast<ForeignInstance*>(std::calloc(1, sizeof(ForeignInstance)));
  static const char kName[] = "(foreign_model)";
  instance->params_out = static_cast<char*>(std::malloc(sizeof kName));
  std::memcpy(instance->params_out, kName, sizeof kName);
  for (long k = 0; k < row_size; ++k) impulse_matrix[k] *= 0.5;
  *AMI_memory_handle = instance;
  *AMI_parameters_out = instance->params_out;
  *msg = nullptr;
  return 1;
}

long AMI_GetWave(double* wave, long wave_size, double* clock_times, char** AMI_parameters_out,
                 void* AMI_memory);
long AMI_GetWave(double* wave, long wave_size, double* clock_times, char** AMI_parameters_out,
                 void* AMI_memory) {
  (void)AMI_parameters_out;
  (void)AMI_memory;
  corvane::Run_FirFilter(wave, static_cast<int>(wave_size), corvane::FirFilter{}, 0, wave);
  clock_times[0] = -1.0;
  return 1;
}

long AMI_Close(void* AMI_memory);
long AMI_Close(void* AMI_memory) {
  auto* instance = static_cast<ForeignInstance*>(AMI_memory);
  std::free(instance->params_out);
  std::free(instance);
  return 1;
}

}  // extern "C"
