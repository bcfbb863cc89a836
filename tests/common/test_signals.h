// Signals a channel simulator feeds a transmitter model, shared by the model
// tests, the reliability harness and the benchmarks (no GoogleTest).
#ifndef CORVANE_TESTS_COMMON_TEST_SIGNALS_H
#define CORVANE_TESTS_COMMON_TEST_SIGNALS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::testing_util {

// Impulse response of a lossy channel, (t / tau^2) exp(-t / tau) at
// t = k dt for k = 0 .. row_size - 1: row_size samples [V/s], area close to 1
// once row_size dt is several tau. dt and tau [s].
inline std::vector<double> Channel_Impulse(long row_size, double dt, double tau) {
  std::vector<double> impulse(static_cast<std::size_t>(row_size));
  for (long k = 0; k < row_size; ++k) {
    const double t = static_cast<double>(k) * dt;
    impulse[static_cast<std::size_t>(k)] = t / (tau * tau) * std::exp(-t / tau);
  }
  return impulse;
}

// Ideal NRZ stimulus: the bits of the maximal-length shift register
// x^order + x^(order-1) + 1 (order 7 or 15) started from seed (not 0), each
// held for samples_per_bit samples at +0.5 or -0.5 [V].
inline std::vector<double> Prbs_Nrz_Wave(int order, std::uint32_t seed, long bits, long samples_per_bit) {
  const std::uint32_t mask = (1u << order) - 1u;
  std::vector<double> wave;
  wave.reserve(static_cast<std::size_t>(bits * samples_per_bit));
  std::uint32_t lfsr = seed & mask;
  for (long b = 0; b < bits; ++b) {
    const std::uint32_t bit = ((lfsr >> (order - 1)) ^ (lfsr >> (order - 2))) & 1u;
    lfsr = ((lfsr << 1) | bit) & mask;
    wave.insert(wave.end(), static_cast<std::size_t>(samples_per_bit), bit != 0u ? 0.5 : -0.5);
  }
  return wave;
}

}  // namespace corvane::testing_util

#endif  // CORVANE_TESTS_COMMON_TEST_SIGNALS_H
