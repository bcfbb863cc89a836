// Hostile input through the receiver's three entry points (its shared
// library, as a simulator loads it): timings and counts it cannot serve,
// null pointers, samples that are not ordinary numbers and settings far out
// of range. Every row expects a defined result, the message where one is due,
// and no crash (the ASan/UBSan build runs the same rows).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/reliability/rx_harness.h"

namespace corvane::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDt = 3.125e-12;
constexpr double kT = 100e-12;

// Every line ends with a line feed and is an error or warning line (or the
// reader's empty line after a structural warning).
::testing::AssertionResult All_Message_Lines(const std::string& message) {
  std::size_t start = 0;
  while (start < message.size()) {
    const std::size_t end = message.find('\n', start);
    if (end == std::string::npos)
      return ::testing::AssertionFailure() << "no line feed: " << message.substr(start);
    const std::string line = message.substr(start, end - start);
    if (!line.empty() && line.rfind("**Warning** ", 0) != 0 && line.rfind("**Error** ", 0) != 0)
      return ::testing::AssertionFailure() << "line: " << line;
    start = end + 1;
  }
  return ::testing::AssertionSuccess();
}

struct RxInitCase {
  const char* label;
  long row_size;
  double sample_interval;
  double bit_time;
  bool null_impulse;
  long expected;
  const char* named;  // text the message must hold; null: no message
  const char* value;  // and after it
};

void PrintTo(const RxInitCase& c, std::ostream* os) { *os << c.label; }

class RxHostileInit : public ::testing::TestWithParam<RxInitCase> {};

// A refused call leaves the matrix untouched and still hands back an
// instance, the root name and a message naming the argument; GetWave on it
// refuses; an accepted call gives finite samples.
TEST_P(RxHostileInit, DefinedResultAndMessage) {
  const RxInitCase& c = GetParam();
  const AmiApi& api = Rx_Api();
  ASSERT_NE(api.init, nullptr);
  const long rows = c.row_size > 0 && c.row_size <= 4096 ? c.row_size : 0;
  std::vector<double> matrix(rows > 0 ? static_cast<std::size_t>(2 * rows) : 1u);
  for (std::size_t k = 0; k < matrix.size(); ++k)
    matrix[k] = 1.0e9 * std::exp(-0.05 * static_cast<double>(k));
  const std::vector<double> before = matrix;
  char* params_out = nullptr;
  char* message = nullptr;
  void* handle = nullptr;
  const long result = api.init(c.null_impulse ? nullptr : matrix.data(), c.row_size, 1, c.sample_interval,
                               c.bit_time, nullptr, &params_out, &handle, &message);
  EXPECT_EQ(result, c.expected);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(params_out, nullptr);
  EXPECT_EQ(std::string(params_out).rfind("(corvane_ami_rx(CTLE_FREQ ", 0), 0u) << params_out;
  if (c.named == nullptr) {
    EXPECT_EQ(message, nullptr) << message;
  } else {
    ASSERT_NE(message, nullptr);
    const std::string text = message;
    EXPECT_TRUE(All_Message_Lines(text));
    const std::size_t at = text.find(c.named);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find(c.value, at), std::string::npos) << text;
  }
  std::vector<double> wave(64, 0.25);
  std::vector<double> clocks(8, 5.0);
  char* wave_out = nullptr;
  const long wave_result = api.get_wave(wave.data(), 64, clocks.data(), &wave_out, handle);
  if (result == 0) {
    EXPECT_TRUE(Same_Bits(matrix, before)) << "refused call changed the matrix";
    EXPECT_EQ(wave_result, 0);
    EXPECT_EQ(clocks[0], 5.0);
  } else {
    EXPECT_EQ(wave_result, 1);
    for (long k = 0; k < 2 * rows; ++k) EXPECT_TRUE(std::isfinite(matrix[static_cast<std::size_t>(k)])) << k;
  }
  EXPECT_EQ(api.close(handle), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RxHostileInit,
    ::testing::Values(
        RxInitCase{"valid", 256, kDt, kT, false, 1, nullptr, nullptr},
        RxInitCase{"no rows", 0, kDt, kT, false, 1, nullptr, nullptr},
        RxInitCase{"no rows, null matrix", 0, kDt, kT, true, 1, nullptr, nullptr},
        RxInitCase{"negative rows", -5, kDt, kT, false, 0, "row_size", "-5"},
        RxInitCase{"huge rows", 1L << 40, kDt, kT, true, 0, "row_size", "1099511627776"},
        RxInitCase{"null matrix", 256, kDt, kT, true, 0, "impulse_matrix", "256"},
        RxInitCase{"zero interval", 256, 0.0, kT, false, 0, "sample_interval", "0"},
        RxInitCase{"NaN interval", 256, kNaN, kT, false, 0, "sample_interval", "nan"},
        RxInitCase{"minus infinite interval", 256, -kInf, kT, false, 0, "sample_interval", "-inf"},
        RxInitCase{"NaN bit time", 256, kDt, kNaN, false, 0, "bit_time", "nan"},
        RxInitCase{"infinite bit time", 256, kDt, kInf, false, 0, "bit_time", "inf"},
        RxInitCase{"one sample per bit", 256, kDt, 1.2 * kDt, false, 0, "bit_time / sample_interval", "1.2"},
        RxInitCase{"negative bit time", 256, kDt, -kT, false, 0, "bit_time / sample_interval", "fewer"},
        RxInitCase{"a million and more samples per bit", 256, 1e-12, 1e-3, false, 0,
                   "bit_time / sample_interval", "more"},
        RxInitCase{"subnormal interval", 256, std::numeric_limits<double>::denorm_min(), kT, false, 0,
                   "bit_time / sample_interval", "inf"}),
    [](const ::testing::TestParamInfo<RxInitCase>& param_info) {
      std::string name = param_info.param.label;
      for (char& ch : name) {
        if (ch == ' ' || ch == ',') ch = '_';
      }
      return name;
    });

// Settings far out of range are brought inside what the blocks serve, one
// warning each, and reported as used; unknown mode keywords warn and give
// "off"; broken strings warn and keep the defaults.
TEST(RxHostileParams, OutOfRangeSettingsAreLimitedAndReported) {
  RxRunSettings s;
  s.params_in =
      "(corvane_ami_rx (DFE_TAPS 99) (CTLE_GAIN_DB -5) (DFE_TAP_RES 0) (CDR_STEP nan) (CDR_LIMIT -3) "
      "(DFE_MODE \"sometimes\") (CTLE_FREQ -1e9) (UNKNOWN 5))";
  s.wave_bits = 400;
  const RxRunOutput out = Run_Rx(Rx_Api(), s);
  EXPECT_EQ(out.init_result, 1) << out.message;
  EXPECT_TRUE(All_Message_Lines(out.message));
  for (const char* part : {"(DFE_TAPS 12)", "(CTLE_GAIN_DB 0)", "(DFE_TAP_RES 1e-09)", "(CDR_STEP 0.015625)",
                           "(CDR_LIMIT 0)", "(CTLE_FREQ 5e+09)", "(DFE_MODE \"sometimes\")"}) {
    EXPECT_NE(out.params_out.find(part), std::string::npos) << part << " in " << out.params_out;
  }
  for (const char* part : {"DFE_TAPS", "CTLE_GAIN_DB", "DFE_TAP_RES", "CDR_STEP", "CDR_LIMIT", "CTLE_FREQ",
                           "Control mode sometimes not recognized"}) {
    EXPECT_NE(out.message.find(part), std::string::npos) << part << " in " << out.message;
  }
  // DFE "off" by the unknown keyword: no taps reported after GetWave.
  EXPECT_EQ(out.wave_params_out.find("DFE_TAP1"), std::string::npos) << out.wave_params_out;
  EXPECT_EQ(out.get_wave_failures, 0);
}

TEST(RxHostileParams, BrokenStringsKeepTheDefaults) {
  for (const char* text :
       {"( )", "", "(corvane_ami_rx", "((((((((((((((((((((", "(corvane_ami_rx (DFE_TAPS \"", ")))"}) {
    RxRunSettings s;
    s.params_in = text;
    s.wave_bits = 200;
    const RxRunOutput out = Run_Rx(Rx_Api(), s);
    EXPECT_EQ(out.init_result, 1) << text;
    EXPECT_TRUE(All_Message_Lines(out.message)) << text;
    EXPECT_NE(out.params_out.find("(DFE_TAPS 8)"), std::string::npos) << text << ": " << out.params_out;
    EXPECT_EQ(out.get_wave_failures, 0) << text;
  }
}

// Samples that are not numbers poison the CTLE's state (it is recursive) but
// never the instance: every call still succeeds and the clock list keeps its
// bound.
TEST(RxHostileWave, NonFiniteSamplesAndNullPointers) {
  const AmiApi& api = Rx_Api();
  std::vector<double> matrix(256, 0.0);
  matrix[40] = kNaN;
  char* params_out = nullptr;
  char* message = nullptr;
  void* handle = nullptr;
  ASSERT_EQ(api.init(matrix.data(), 256, 0, kDt, kT, nullptr, &params_out, &handle, &message), 1);
  std::vector<double> wave(3200, 0.3);
  for (std::size_t i = 0; i < wave.size(); i += 97) wave[i] = i % 2 ? kNaN : kInf;
  std::vector<double> clocks(103, 5.0);  // 3200 / 32 + 2 and the terminator
  char* out = nullptr;
  EXPECT_EQ(api.get_wave(wave.data(), 3200, clocks.data(), &out, handle), 1);
  std::size_t k = 0;
  while (k < clocks.size() && clocks[k] != -1.0) ++k;
  EXPECT_LT(k, clocks.size());
  EXPECT_GT(k, 90u);
  EXPECT_EQ(api.get_wave(wave.data(), 0, clocks.data(), &out, handle), 1);
  EXPECT_EQ(clocks[0], -1.0);
  EXPECT_EQ(api.get_wave(wave.data(), 64, nullptr, nullptr, handle), 1);
  EXPECT_EQ(api.get_wave(nullptr, 64, clocks.data(), &out, handle), 0);
  EXPECT_EQ(api.get_wave(wave.data(), -1, clocks.data(), &out, handle), 0);
  EXPECT_EQ(api.get_wave(wave.data(), 64, clocks.data(), &out, nullptr), 0);
  EXPECT_EQ(api.close(handle), 1);
  EXPECT_EQ(api.close(nullptr), 0);
  EXPECT_EQ(api.init(matrix.data(), 256, 0, kDt, kT, nullptr, &params_out, nullptr, &message), 0);
  // Null output places: the call still works.
  handle = nullptr;
  EXPECT_EQ(api.init(matrix.data(), 256, 0, kDt, kT, nullptr, nullptr, &handle, nullptr), 1);
  EXPECT_EQ(api.close(handle), 1);
}

}  // namespace
}  // namespace corvane::testing
