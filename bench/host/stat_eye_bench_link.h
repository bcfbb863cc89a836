// The link of the statistical-eye benchmarks, the same for the C++ benchmark
// and the numpy comparison: a 64-UI pulse response at 32 samples per bit
// (a 12 dB line behind a three-tap transmitter FIR, -0.08, 0.76, -0.16), four
// far-end crosstalk aggressors (the line's pulse differentiated, 2 to 5 % of
// the victim, delayed by 0 to 9 samples, alternating signs), 1 mV noise,
// 1 ps Rj, 10 ps Dj, 2 ps DCD, BER 1e-12.
#ifndef CORVANE_BENCH_HOST_STAT_EYE_BENCH_LINK_H
#define CORVANE_BENCH_HOST_STAT_EYE_BENCH_LINK_H

#include <vector>

#include "host/analysis/statistical_eye.h"

namespace corvane::amisim {

struct BenchLink {
  std::vector<double> victim;                   // [V], 64 * 32 samples
  std::vector<std::vector<double>> aggressors;  // [V], same length
  int samples_per_bit = 32;
  double bit_time = 100e-12;  // [s]
  StatEyeOptions options;
};

BenchLink Make_Bench_Link();

}  // namespace corvane::amisim

#endif  // CORVANE_BENCH_HOST_STAT_EYE_BENCH_LINK_H
