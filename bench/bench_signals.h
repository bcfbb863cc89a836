// Test signals of the benchmarks: what a channel simulator feeds a
// transmitter model, at one unit interval and sampling.
#ifndef CORVANE_BENCH_BENCH_SIGNALS_H
#define CORVANE_BENCH_BENCH_SIGNALS_H

#include <vector>

#include "tests/common/test_signals.h"

namespace corvane {

// Unit interval and sampling of every benchmark: 10 Gb/s at 32 samples per
// bit, the common simulator default.
inline constexpr int kBenchSamplesPerBit = 32;
inline constexpr double kBenchBitTime = 100e-12;                                     // [s]
inline constexpr double kBenchSampleInterval = kBenchBitTime / kBenchSamplesPerBit;  // [s]

// Ideal NRZ stimulus: bits of PRBS15 (x^15 + x^14 + 1, from all ones), each
// held for kBenchSamplesPerBit samples at +0.5 or -0.5 [V].
inline std::vector<double> Bench_Wave(long bits) {
  return testing_util::Prbs_Nrz_Wave(15, 0x7FFFu, bits, kBenchSamplesPerBit);
}

// Impulse response of a lossy channel with tau = 2 bit times, row_size
// samples at kBenchSampleInterval [V/s].
inline std::vector<double> Bench_Impulse(long row_size) {
  return testing_util::Channel_Impulse(row_size, kBenchSampleInterval, 2.0 * kBenchBitTime);
}

}  // namespace corvane

#endif  // CORVANE_BENCH_BENCH_SIGNALS_H
