// Helpers shared by the block tests: bit-exact comparison of waveforms (with a
// CSV dump into the build folder on a mismatch) and test signals.
#ifndef CORVANE_TESTS_BLOCKS_BLOCK_TEST_UTIL_H
#define CORVANE_TESTS_BLOCKS_BLOCK_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace testing_util {

inline std::uint64_t Bits(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Bit patterns of a waveform, so that +0.0 and -0.0 (and NaN payloads) differ.
inline std::vector<std::uint64_t> Bits(const std::vector<double>& v) {
  std::vector<std::uint64_t> bits;
  for (double x : v) bits.push_back(Bits(x));
  return bits;
}

// Writes index, expected, actual as CSV to <build>/test_waveforms/<name>.csv.
inline std::string Dump_Csv(const std::string& name, const std::vector<double>& expected,
                            const std::vector<double>& actual) {
  const std::filesystem::path dir = std::filesystem::path(CORVANE_BINARY_DIR) / "test_waveforms";
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  std::string file_name = name;
  for (char& c : file_name) {
    if (c == '/' || c == ' ') c = '_';
  }
  const std::filesystem::path path = dir / (file_name + ".csv");
  if (std::FILE* f = std::fopen(path.string().c_str(), "w")) {
    std::fprintf(f, "index,expected,actual\n");
    const std::size_t n = expected.size() > actual.size() ? expected.size() : actual.size();
    for (std::size_t i = 0; i < n; ++i) {
      std::fprintf(f, "%zu,%.17g,%.17g\n", i, i < expected.size() ? expected[i] : 0.0,
                   i < actual.size() ? actual[i] : 0.0);
    }
    std::fclose(f);
  }
  return path.string();
}

// Every sample equal bit for bit (sign of zero included).
inline ::testing::AssertionResult Bitwise_Equal(const std::string& name, const std::vector<double>& expected,
                                                const std::vector<double>& actual) {
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure()
           << name << ": length " << actual.size() << ", expected " << expected.size();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (Bits(expected[i]) != Bits(actual[i])) {
      char text[160];
      std::snprintf(text, sizeof text, "first difference at sample %zu: expected %.17g, got %.17g", i,
                    expected[i], actual[i]);
      return ::testing::AssertionFailure()
             << name << ": " << text << " (waveforms in " << Dump_Csv(name, expected, actual) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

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
