#include "bench/bench_signals.h"

#include <cmath>
#include <cstdint>

namespace corvane {

std::vector<double> Prbs_Nrz_Wave(int bits, int samples_per_bit) {
  std::vector<double> wave;
  wave.reserve(static_cast<std::size_t>(bits) * static_cast<std::size_t>(samples_per_bit));
  std::uint32_t lfsr = 0x7FFFu;
  for (int b = 0; b < bits; ++b) {
    const std::uint32_t bit = ((lfsr >> 14) ^ (lfsr >> 13)) & 1u;
    lfsr = ((lfsr << 1) | bit) & 0x7FFFu;
    wave.insert(wave.end(), static_cast<std::size_t>(samples_per_bit), bit != 0 ? 0.5 : -0.5);
  }
  return wave;
}

std::vector<double> Channel_Impulse(int row_size, double dt) {
  const double tau = 2.0 * kBenchBitTime;
  std::vector<double> impulse(static_cast<std::size_t>(row_size));
  for (int k = 0; k < row_size; ++k) {
    const double t = k * dt;
    impulse[static_cast<std::size_t>(k)] = t / (tau * tau) * std::exp(-t / tau);
  }
  return impulse;
}

}  // namespace corvane
