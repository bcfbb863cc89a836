// Loading an AMI model as a simulator does: dlopen of the shared library and
// the entry points resolved by their plain names, then one instance driven
// through AMI_Init, AMI_GetWave and AMI_Close.
#ifndef CORVANE_HOST_MODELS_AMI_LIBRARY_H
#define CORVANE_HOST_MODELS_AMI_LIBRARY_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::amisim {

using AmiInitFn = long (*)(double* impulse_matrix, long row_size, long aggressors, double sample_interval,
                           double bit_time, char* AMI_parameters_in, char** AMI_parameters_out,
                           void** AMI_memory_handle, char** msg);
using AmiGetWaveFn = long (*)(double* wave, long wave_size, double* clock_times, char** AMI_parameters_out,
                              void* AMI_memory);
using AmiCloseFn = long (*)(void* AMI_memory);

// Loading failed, or the model refused a call.
class AmiLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The model itself failed: AMI_Init or AMI_GetWave did not return 1, or
// handed back samples that are not finite numbers. amisim exits with status 1
// for it, and 2 for every fault of the user's input.
class AmiModelFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Index of the first sample of x[0 .. n-1] that is NaN or infinite, or -1.
long First_Non_Finite(const double* x, long n);

// "the model's <where> holds <nan|inf|-inf> at sample <index>" for the value v.
std::string Non_Finite_Text(const std::string& where, double v, long index);

// A loaded model library. AMI_Init and AMI_Close are always required;
// AMI_GetWave is required when need_get_wave is set (GetWave_Exists True) and
// resolved when present otherwise. The library stays loaded for the object's
// life; instances must be closed before it goes.
class AmiLibrary {
 public:
  // path: a file path (a name without "/" is taken relative to the current
  // folder, not searched on the library path). Throws AmiLoadError with the
  // loader's reason or the name of the missing entry point.
  AmiLibrary(const std::string& path, bool need_get_wave);
  ~AmiLibrary();
  AmiLibrary(const AmiLibrary&) = delete;
  AmiLibrary& operator=(const AmiLibrary&) = delete;

  const std::string& path() const { return path_; }
  AmiInitFn init() const { return init_; }
  AmiGetWaveFn get_wave() const { return get_wave_; }  // null when the library has none
  AmiCloseFn close() const { return close_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  AmiInitFn init_ = nullptr;
  AmiGetWaveFn get_wave_ = nullptr;
  AmiCloseFn close_ = nullptr;
};

// One model instance, from AMI_Init (in the constructor) to AMI_Close (in the
// destructor, also after a refused AMI_Init when the model left a handle).
class AmiInstance {
 public:
  // impulse: the channel's impulse response [V/s], row_size samples at
  // sample_interval [s]; the model's returned column 0 is kept in impulse().
  // params_in is passed as AMI_parameters_in (the host's copy; the model must
  // not write it). aggressors: further columns of the impulse matrix, each
  // row_size samples (AMI_Init's aggressors is their count); the model's
  // returned aggressor columns are kept in aggressor_impulses(). Throws
  // AmiModelFailure when AMI_Init does not return 1, with the model's message
  // (escaped, bounded), or when a returned column holds a sample that is not
  // finite (the first one is named).
  AmiInstance(const AmiLibrary& lib, const std::vector<double>& impulse, double sample_interval,
              double bit_time, const std::string& params_in,
              const std::vector<std::vector<double>>& aggressors = {});
  ~AmiInstance();
  AmiInstance(const AmiInstance&) = delete;
  AmiInstance& operator=(const AmiInstance&) = delete;

  const std::vector<double>& impulse() const { return impulse_; }
  const std::vector<std::vector<double>>& aggressor_impulses() const { return aggressor_impulses_; }
  const std::string& params_out() const { return params_out_; }
  bool params_out_null() const { return params_out_null_; }
  const std::string& message() const { return message_; }  // empty when the model gave null

  // AMI_GetWave in place on n samples. Throws AmiLoadError when the library
  // has no AMI_GetWave, AmiModelFailure when the call does not return 1.
  void Get_Wave(double* wave, long n);
  // The same, also handing back the clock times the model wrote before its
  // first -1 and its AMI_parameters_out text (empty when null). The clock
  // buffer holds one entry per sample, a terminator and kClockGuard guard
  // entries, every one set to -1 before each call, so that a model that
  // writes no -1 leaves the host nothing stale to read; at most n + 1 entries
  // are handed back.
  void Get_Wave(double* wave, long n, std::vector<double>* clocks, std::string* params_out);

  static constexpr std::size_t kClockGuard = 16;

 private:
  const AmiLibrary& lib_;
  void* memory_ = nullptr;
  std::vector<double> impulse_;
  std::vector<std::vector<double>> aggressor_impulses_;
  std::string params_out_;
  bool params_out_null_ = true;
  std::string message_;
  std::vector<double> clock_times_;
  std::vector<char> params_in_;  // writable copy handed to AMI_Init
};

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_MODELS_AMI_LIBRARY_H
