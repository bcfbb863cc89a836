// The bodies of the three IBIS-AMI entry points, shared by every model: each
// model's own AMI_Init, AMI_GetWave and AMI_Close (the only names its
// library exports) hand their arguments on, with the table of its instance
// routines. Nothing thrown crosses the C boundary.
//
// The refusal path: the host's output string and message are set before
// anything can fail (to the model's root alone and a refusal line), then a
// null AMI_memory_handle returns 0 with a line saying so. Otherwise the
// handle goes to the new instance (null only when the heap cannot supply
// one, with a line saying so), and the instance's output string and message
// are handed back, also after a refusal, so that AMI_Close frees whatever
// was made. Hosts decode both after every call without a null check, so
// neither is ever left null: an instance with no message hands out
// no_warnings after a success, a refusal line after a failure; an instance
// with no output string the root alone. AMI_GetWave sets the output string
// to the root alone before the model's own routine, which may replace it
// with its Out parameters.
#ifndef CORVANE_AMI_ENTRY_POINTS_H
#define CORVANE_AMI_ENTRY_POINTS_H

namespace corvane {

// One model's instance routines, on its instance as an untyped pointer.
struct ModelRoutines {
  // A fresh instance with the defaults; null when the heap cannot supply it.
  void* (*create)();
  // The statistical flow and the output string; 1 on success, 0 on refusal.
  int (*init)(void* model, double* impulse_matrix, long row_size, long aggressors, double sample_interval,
              double bit_time, const char* params_in);
  // The texts handed out through AMI_parameters_out and msg (null: none).
  char* (*params_out)(void* model);
  char* (*message)(void* model);
  // The time-domain flow; 1 or 0. params_out may be null.
  int (*get_wave)(void* model, double* wave, long wave_size, double* clock_times, char** params_out);
  // Releases the instance and everything it owns.
  void (*release)(void* model);
  // Read-only texts handed out when the instance has none: the output string
  // of the root alone, "(root)", and the message of a success without
  // warnings, one line.
  const char* root_only;
  const char* no_warnings;
};

long Model_AMI_Init(const ModelRoutines& model, double* impulse_matrix, long row_size, long aggressors,
                    double sample_interval, double bit_time, char* AMI_parameters_in,
                    char** AMI_parameters_out, void** AMI_memory_handle, char** msg);

// A failure inside returns 0.
long Model_AMI_GetWave(const ModelRoutines& model, double* wave, long wave_size, double* clock_times,
                       char** AMI_parameters_out, void* AMI_memory);

// A null instance does nothing and returns 0; 1 once it is released.
long Model_AMI_Close(const ModelRoutines& model, void* AMI_memory);

}  // namespace corvane

// Defines a model's three exported entry points (declared in corvane_ami.h)
// on its table of routines, a ModelRoutines constant. Used once, in the
// model's ami_entry.cpp.
#define CORVANE_AMI_ENTRY_POINTS(routines)                                                                   \
  extern "C" {                                                                                               \
  long AMI_Init(double* impulse_matrix, long row_size, long aggressors, double sample_interval,              \
                double bit_time, char* AMI_parameters_in, char** AMI_parameters_out,                         \
                void** AMI_memory_handle, char** msg) {                                                      \
    return corvane::Model_AMI_Init(routines, impulse_matrix, row_size, aggressors, sample_interval,          \
                                   bit_time, AMI_parameters_in, AMI_parameters_out, AMI_memory_handle, msg); \
  }                                                                                                          \
  long AMI_GetWave(double* wave, long wave_size, double* clock_times, char** AMI_parameters_out,             \
                   void* AMI_memory) {                                                                       \
    return corvane::Model_AMI_GetWave(routines, wave, wave_size, clock_times, AMI_parameters_out,            \
                                      AMI_memory);                                                           \
  }                                                                                                          \
  long AMI_Close(void* AMI_memory) { return corvane::Model_AMI_Close(routines, AMI_memory); }                \
  }

#endif  // CORVANE_AMI_ENTRY_POINTS_H
