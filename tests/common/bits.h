// Bit patterns of samples, for comparisons in which +0.0 and -0.0 differ and
// NaNs compare by payload: the model's outputs are checked bit for bit.
// Shared by the tests, the benchmarks and the fuzz targets (no GoogleTest).
#ifndef CORVANE_TESTS_COMMON_BITS_H
#define CORVANE_TESTS_COMMON_BITS_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::testing_util {

inline std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

inline std::vector<std::uint64_t> Bits(const std::vector<double>& v) {
  std::vector<std::uint64_t> bits;
  bits.reserve(v.size());
  for (double x : v) bits.push_back(Bits(x));
  return bits;
}

// Index of the first sample whose bits differ (the shorter length when one
// array is a prefix of the other), or -1 when both are the same bit for bit.
inline long First_Difference(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (Bits(a[i]) != Bits(b[i])) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

inline bool Same_Bits(const std::vector<double>& a, const std::vector<double>& b) {
  return First_Difference(a, b) < 0;
}

}  // namespace corvane::testing_util

#endif  // CORVANE_TESTS_COMMON_BITS_H
