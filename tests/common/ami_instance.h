// One model instance driven through the three IBIS-AMI entry points, as a
// simulator drives it: AMI_Init in the constructor, AMI_GetWave on demand,
// AMI_Close in Close() or the destructor. The entry points are the statically
// linked ones by default, or any set resolved from a loaded copy of a model
// library. Shared by the model tests, the reliability harness and the
// benchmarks (no GoogleTest).
#ifndef CORVANE_TESTS_COMMON_AMI_INSTANCE_H
#define CORVANE_TESTS_COMMON_AMI_INSTANCE_H

#include <cstddef>
#include <utility>
#include <vector>

#include "corvane_ami.h"

namespace corvane::testing_util {

using AmiInitFn = long (*)(double*, long, long, double, double, char*, char**, void**, char**);
using AmiGetWaveFn = long (*)(double*, long, double*, char**, void*);
using AmiCloseFn = long (*)(void*);

struct AmiApi {
  AmiInitFn init;
  AmiGetWaveFn get_wave;
  AmiCloseFn close;
};

inline AmiApi Linked_Api() { return AmiApi{&AMI_Init, &AMI_GetWave, &AMI_Close}; }

class AmiInstance {
 public:
  // AMI_Init on row_size rows of the matrix (null when the vector is empty),
  // sample_interval and bit_time [s]; params_in may be null.
  AmiInstance(std::vector<double>& matrix, long row_size, double sample_interval, double bit_time,
              const char* params_in = nullptr, long aggressors = 0, const AmiApi& api = Linked_Api())
      : AmiInstance(matrix.empty() ? nullptr : matrix.data(), row_size, sample_interval, bit_time, params_in,
                    aggressors, api) {}
  AmiInstance(double* matrix, long row_size, double sample_interval, double bit_time, const char* params_in,
              long aggressors = 0, const AmiApi& api = Linked_Api())
      : api_(api) {
    // AMI_Init's prototype takes the input string as char*; it only reads it.
    result = api_.init(matrix, row_size, aggressors, sample_interval, bit_time, const_cast<char*>(params_in),
                       &params_out, &handle, &msg);
  }
  ~AmiInstance() {
    if (open_) api_.close(handle);
  }
  AmiInstance(AmiInstance&& other) noexcept
      : result(other.result),
        handle(other.handle),
        params_out(other.params_out),
        msg(other.msg),
        api_(other.api_),
        open_(std::exchange(other.open_, false)) {}
  AmiInstance(const AmiInstance&) = delete;
  AmiInstance& operator=(const AmiInstance&) = delete;
  AmiInstance& operator=(AmiInstance&&) = delete;

  // AMI_GetWave on count samples from wave; clock_times null: a scratch array.
  long GetWave(double* wave, long count, double* clock_times = nullptr, char** params_out_wave = nullptr) {
    double clocks[4];
    return api_.get_wave(wave, count, clock_times != nullptr ? clock_times : clocks, params_out_wave, handle);
  }
  long GetWave(std::vector<double>& wave, std::size_t begin, std::size_t count,
               double* clock_times = nullptr) {
    return GetWave(wave.data() + begin, static_cast<long>(count), clock_times);
  }

  // AMI_Close now; returns its result. The texts handed out are gone after it.
  long Close() {
    open_ = false;
    return api_.close(handle);
  }

  long result = -1;            // AMI_Init's return value
  void* handle = nullptr;      // AMI_memory_handle
  char* params_out = nullptr;  // AMI_parameters_out, owned by the instance
  char* msg = nullptr;         // msg, owned by the instance

 private:
  AmiApi api_;
  bool open_ = true;
};

}  // namespace corvane::testing_util

#endif  // CORVANE_TESTS_COMMON_AMI_INSTANCE_H
