// Bit-exact comparison of waveforms for GoogleTest: on a mismatch the
// failure names the first differing sample and both waveforms are written as
// CSV into the build folder, so that a person can plot them.
//
//   EXPECT_TRUE(Bitwise_Equal("fir_split_3", expected, actual));
#ifndef CORVANE_TESTS_COMMON_WAVEFORM_CHECK_H
#define CORVANE_TESTS_COMMON_WAVEFORM_CHECK_H

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/bits.h"

namespace corvane::testing_util {

// Writes index, expected, actual as CSV to <build>/test_waveforms/<name>.csv
// ('/' and ' ' in the name become '_'); returns the file's path.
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
           << name << ": length " << actual.size() << ", expected " << expected.size() << " (waveforms in "
           << Dump_Csv(name, expected, actual) << ")";
  }
  const long i = First_Difference(expected, actual);
  if (i < 0) return ::testing::AssertionSuccess();
  const auto k = static_cast<std::size_t>(i);
  char text[160];
  std::snprintf(text, sizeof text, "first difference at sample %ld: expected %.17g, got %.17g", i,
                expected[k], actual[k]);
  return ::testing::AssertionFailure()
         << name << ": " << text << " (waveforms in " << Dump_Csv(name, expected, actual) << ")";
}

}  // namespace corvane::testing_util

#endif  // CORVANE_TESTS_COMMON_WAVEFORM_CHECK_H
