// Test signals of the benchmarks: what a channel simulator feeds a
// transmitter model.
#ifndef CORVANE_BENCH_BENCH_SIGNALS_H
#define CORVANE_BENCH_BENCH_SIGNALS_H

#include <vector>

namespace corvane {

// Unit interval and sampling of every benchmark: 10 Gb/s at 32 samples per
// bit, the common simulator default.
inline constexpr int kBenchSamplesPerBit = 32;
inline constexpr double kBenchBitTime = 100e-12;                                     // [s]
inline constexpr double kBenchSampleInterval = kBenchBitTime / kBenchSamplesPerBit;  // [s]

// Ideal NRZ stimulus: bits of a 15-bit maximal-length shift register
// (x^15 + x^14 + 1), each held for samples_per_bit samples at +0.5 or -0.5.
// bits * samples_per_bit samples [V].
std::vector<double> Prbs_Nrz_Wave(int bits, int samples_per_bit);

// Impulse response of a lossy channel, (t / tau^2) exp(-t / tau) with
// tau = 2 bit times, sampled at dt: row_size samples [V/s], area close to 1.
std::vector<double> Channel_Impulse(int row_size, double dt);

}  // namespace corvane

#endif  // CORVANE_BENCH_BENCH_SIGNALS_H
