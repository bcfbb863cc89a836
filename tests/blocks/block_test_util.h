// Helpers shared by the block tests: a test signal and a direct-form
// reference. The bit-exact checks (Bits, Bitwise_Equal with its CSV dump)
// come from tests/common.
#ifndef CORVANE_TESTS_BLOCKS_BLOCK_TEST_UTIL_H
#define CORVANE_TESTS_BLOCKS_BLOCK_TEST_UTIL_H

#include <cstddef>
#include <random>
#include <vector>

#include "tests/common/bits.h"
#include "tests/common/waveform_check.h"

namespace corvane {
namespace testing_util {

// A test signal: a few steps and an impulse over uniform noise, so that every
// tap and every history slot sees distinct values.
inline std::vector<double> Test_Signal(std::size_t n, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = noise(engine);
    if (i % 97 < 40) x[i] += 1.5;
  }
  if (n > 5) x[5] = 40.0;
  return x;
}

// Direct-form recursion over whole arrays, written from the difference equation
//   y[n] = b[0] x[n] + ... + b[N] x[n-N] + a[0] y[n-1] + ... + a[N-1] y[n-N]
// (samples before 0 are 0.0), summed from 0.0 in that order as sum = c h + sum.
inline std::vector<double> Direct_Form(const std::vector<double>& b, const std::vector<double>& a,
                                       const std::vector<double>& x) {
  std::vector<double> y(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) {
    double sum = 0.0;
    for (std::size_t j = 0; j < b.size(); ++j) sum = b[j] * (n >= j ? x[n - j] : 0.0) + sum;
    for (std::size_t j = 1; j <= a.size(); ++j) sum = a[j - 1] * (n >= j ? y[n - j] : 0.0) + sum;
    y[n] = sum;
  }
  return y;
}

}  // namespace testing_util
}  // namespace corvane

#endif  // CORVANE_TESTS_BLOCKS_BLOCK_TEST_UTIL_H
