// Hostile input through the transmitter's three entry points, as a simulator
// may hand it over, beyond the AMI_Init arguments every model is handed
// (tests/reliability/hostile_input_test.cpp): impulse responses at the ends
// of what the FIR sees, samples that are not ordinary numbers, settings far
// out of range, and parameter strings built to break a reader. Every row
// expects a defined result, the message where one is due, and no crash (the
// ASan/UBSan build runs the same rows).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "corvane_ami.h"
#include "tests/common/case_name.h"
#include "tests/common/message_lines.h"
#include "tests/reliability/ami_harness.h"

namespace corvane::testing {
namespace {

using testing_util::All_Warning_Lines;
using testing_util::Message_Lines;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSubnormal = std::numeric_limits<double>::denorm_min() * 12345.0;
constexpr double kSampleInterval = 3.125e-12;  // [s]
constexpr double kBitTime = 100.0e-12;         // [s]: 32 samples per bit
const std::string kDefaultsOut =
    "(corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 0)(TXDIFFCTRL 12)(PVT 0))";

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// ---------------------------------------------------------------------------
// AMI_Init arguments.

// A row_size of 1 gives a step whose second half is one level: the
// differentiator's reads all land on that one sample, so the impulse
// response comes back as exactly 0.
TEST(HostileInit, SingleSampleImpulseGivesZero) {
  double matrix[2] = {4.0e11, -7.0};
  char* params_out = nullptr;
  char* message = nullptr;
  void* handle = nullptr;
  ASSERT_EQ(AMI_Init(matrix, 1, 1, kSampleInterval, kBitTime, nullptr, &params_out, &handle, &message), 1);
  EXPECT_EQ(matrix[0], 0.0);
  EXPECT_EQ(matrix[1], -7.0);
  AMI_Close(handle);
}

// A bit of 1,000,000 samples is far longer than the impulse response and the
// first waveform block: the FIR's main tap, one bit back, sees only its
// cleared history, the pre-cursor tap weighs 0, so both the equalised
// impulse response and the first block come out as exactly +0.0.
TEST(HostileInit, MillionSamplesPerBitSeesOnlyTheClearedHistory) {
  std::vector<double> matrix(256);
  for (std::size_t k = 0; k < matrix.size(); ++k)
    matrix[k] = 1.0e9 * std::exp(-0.05 * static_cast<double>(k));
  char* params_out = nullptr;
  char* message = nullptr;
  void* handle = nullptr;
  ASSERT_EQ(AMI_Init(matrix.data(), 256, 0, kSampleInterval, 1.0e6 * kSampleInterval, nullptr, &params_out,
                     &handle, &message),
            1);
  std::vector<double> wave(5000, 0.5);
  double clocks[1];
  EXPECT_EQ(AMI_GetWave(wave.data(), static_cast<long>(wave.size()), clocks, nullptr, handle), 1);
  AMI_Close(handle);
  EXPECT_TRUE(Same_Bits(matrix, std::vector<double>(matrix.size(), 0.0)));
  EXPECT_TRUE(Same_Bits(wave, std::vector<double>(wave.size(), 0.0)));
}

// ---------------------------------------------------------------------------
// AMI_GetWave and AMI_Close arguments.

class HostileWave : public ::testing::Test {
 protected:
  void SetUp() override {
    matrix_ = Channel_Matrix(settings_);
    ASSERT_EQ(AMI_Init(matrix_.data(), settings_.row_size, settings_.aggressors, settings_.sample_interval,
                       settings_.bit_time, nullptr, &params_out_, &handle_, &message_),
              1);
  }
  void TearDown() override { AMI_Close(handle_); }

  // What a fresh instance of the same settings makes of the waveform.
  std::vector<double> Clean_Run(std::vector<double> wave) const {
    std::vector<double> matrix = Channel_Matrix(settings_);
    char* params_out = nullptr;
    char* message = nullptr;
    void* handle = nullptr;
    AMI_Init(matrix.data(), settings_.row_size, settings_.aggressors, settings_.sample_interval,
             settings_.bit_time, nullptr, &params_out, &handle, &message);
    double clocks[1];
    AMI_GetWave(wave.data(), static_cast<long>(wave.size()), clocks, nullptr, handle);
    AMI_Close(handle);
    return wave;
  }

  InstanceSettings settings_;
  std::vector<double> matrix_;
  char* params_out_ = nullptr;
  char* message_ = nullptr;
  void* handle_ = nullptr;
};

// Refused blocks write nothing, not even the clock list, and leave the
// instance's history as it was: the next good block continues as if they had
// never come.
TEST_F(HostileWave, RefusedBlocksWriteNothingAndKeepHistory) {
  const std::vector<double> stimulus = Nrz_Stimulus(settings_);
  const std::vector<double> expected = Clean_Run(stimulus);
  std::vector<double> wave = stimulus;
  double clocks[2] = {3.0, 3.0};
  double junk[4] = {1.0, 2.0, 3.0, 4.0};

  EXPECT_EQ(AMI_GetWave(wave.data(), 100, clocks, nullptr, handle_), 1);
  EXPECT_EQ(AMI_GetWave(junk, -1, clocks + 1, nullptr, handle_), 0);
  EXPECT_EQ(AMI_GetWave(junk, std::numeric_limits<long>::min(), clocks + 1, nullptr, handle_), 0);
  EXPECT_EQ(AMI_GetWave(nullptr, 4, clocks + 1, nullptr, handle_), 0);
  EXPECT_EQ(AMI_GetWave(junk, 4, clocks + 1, nullptr, nullptr), 0);
  EXPECT_EQ(junk[0], 1.0);
  EXPECT_EQ(junk[3], 4.0);
  EXPECT_EQ(clocks[1], 3.0);
  EXPECT_EQ(AMI_GetWave(wave.data() + 100, static_cast<long>(wave.size()) - 100, clocks, nullptr, handle_),
            1);
  EXPECT_TRUE(Same_Bits(wave, expected)) << "first difference at " << First_Difference(wave, expected);
}

// A block of 0 samples is served: nothing written but the end of the clock
// list, history untouched; a null clock list is skipped.
TEST_F(HostileWave, EmptyBlockAndNullClockList) {
  const std::vector<double> stimulus = Nrz_Stimulus(settings_);
  const std::vector<double> expected = Clean_Run(stimulus);
  std::vector<double> wave = stimulus;
  double clocks[2] = {3.0, 3.0};
  EXPECT_EQ(AMI_GetWave(wave.data(), 0, clocks, nullptr, handle_), 1);
  EXPECT_EQ(clocks[0], -1.0);
  EXPECT_EQ(clocks[1], 3.0);
  EXPECT_EQ(AMI_GetWave(nullptr, 0, clocks, nullptr, handle_), 1);
  EXPECT_EQ(AMI_GetWave(wave.data(), 77, nullptr, nullptr, handle_), 1);
  EXPECT_EQ(AMI_GetWave(wave.data() + 77, static_cast<long>(wave.size()) - 77, clocks, nullptr, handle_), 1);
  EXPECT_TRUE(Same_Bits(wave, expected));
}

// NaN and infinite samples pass through the arithmetic without a crash; the
// model is causal, so every sample before the first bad one comes out as in
// a clean run.
TEST_F(HostileWave, NonFiniteSamplesStayBehindTheirPosition) {
  for (const double bad : {kNaN, kInf, -kInf}) {
    std::vector<double> stimulus = Nrz_Stimulus(settings_);
    const std::vector<double> clean = Clean_Run(stimulus);
    const std::size_t at = 1000;
    stimulus[at] = bad;
    const std::vector<double> out = Clean_Run(stimulus);
    EXPECT_TRUE(Same_Bits(std::vector<double>(out.begin(), out.begin() + at),
                          std::vector<double>(clean.begin(), clean.begin() + at)))
        << bad;
    EXPECT_FALSE(std::isfinite(out[at])) << bad;
  }
}

// Subnormal samples: the equaliser and the output filter are linear, so the
// output differs from that of a zero stimulus by no more than a small
// multiple of the input, and stays finite.
TEST_F(HostileWave, SubnormalSamplesStayTiny) {
  std::vector<double> tiny(4000);
  for (std::size_t i = 0; i < tiny.size(); ++i) tiny[i] = (i / 32) % 2 == 0 ? kSubnormal : -kSubnormal;
  const std::vector<double> out = Clean_Run(tiny);
  const std::vector<double> zero = Clean_Run(std::vector<double>(tiny.size(), 0.0));
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out[i])) << i;
    ASSERT_LE(std::fabs(out[i] - zero[i]), 1.0e-300) << i;
  }
}

// Closing nothing does nothing and says so.
// Impulse samples that are NaN, infinite or subnormal are arithmetic like
// any other: no crash, the aggressor column untouched; NaN and infinity
// spread through the step, subnormal ones give finite results.
TEST(HostileInit, NonFiniteAndSubnormalImpulseSamples) {
  for (const double bad : {kNaN, kInf, -kInf, kSubnormal}) {
    InstanceSettings s;
    std::vector<double> matrix = Channel_Matrix(s);
    const std::vector<double> before = matrix;
    matrix[17] = bad;
    char* params_out = nullptr;
    char* message = nullptr;
    void* handle = nullptr;
    EXPECT_EQ(AMI_Init(matrix.data(), s.row_size, s.aggressors, s.sample_interval, s.bit_time, nullptr,
                       &params_out, &handle, &message),
              1);
    EXPECT_TRUE(Same_Bits(std::vector<double>(matrix.begin() + s.row_size, matrix.end()),
                          std::vector<double>(before.begin() + s.row_size, before.end())));
    bool all_finite = true;
    for (long k = 0; k < s.row_size; ++k)
      all_finite = all_finite && std::isfinite(matrix[static_cast<std::size_t>(k)]);
    EXPECT_EQ(all_finite, bad == kSubnormal) << bad;
    AMI_Close(handle);
  }
}

// ---------------------------------------------------------------------------
// Parameter strings.

struct StringCase {
  const char* label;
  std::function<std::string()> make;  // the input string
  std::string params_out;             // the settings in force
  // Exact message ("" for a null one), unless check_message is set.
  std::function<std::string()> message;
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.label; }

class HostileParameterString : public ::testing::TestWithParam<StringCase> {};

TEST_P(HostileParameterString, ReadToTheEndWithTheGivenWarnings) {
  const StringCase& c = GetParam();
  InstanceSettings s;
  s.params_in = c.make();
  const InstanceOutput out = Run_Instance(Linked_Api(), s);
  EXPECT_EQ(out.init_result, 1) << c.label;
  EXPECT_EQ(out.params_out, c.params_out) << c.label;
  const std::string expected = c.message();
  if (expected.empty()) {
    EXPECT_TRUE(out.no_warnings) << c.label << ": " << out.message.substr(0, 300);
  } else {
    EXPECT_EQ(out.message.size(), expected.size()) << c.label;
    EXPECT_TRUE(out.message == expected) << c.label << ": " << out.message.substr(0, 300);
  }
}

const std::string kRoot = "(corvane_q4_vtr_ami_tx";
constexpr std::size_t kMegabyte = 1u << 20;

std::string Out_With(int pre, int post, int diff, int pvt) {
  return "(corvane_q4_vtr_ami_tx(TXPRECURSOR " + std::to_string(pre) + ")(TXPOSTCURSOR " +
         std::to_string(post) + ")(TXDIFFCTRL " + std::to_string(diff) + ")(PVT " + std::to_string(pvt) +
         "))";
}

std::string No_Message() { return ""; }

std::string Every_Byte_Except(const char* left_out) {
  std::string bytes;
  for (int b = 1; b <= 255; ++b) {
    if (std::strchr(left_out, b) == nullptr) bytes += static_cast<char>(b);
  }
  return bytes;
}

const std::string kNestedTooDeeply = "**Warning** Parameter string nested too deeply.\n\n";
const std::string kTooManyClose = "**Warning** Too many close parens in parameter string.\n\n";
const std::string kTextBetween =
    "**Warning** Text encountered in parameter string when '(' or ')' was expected.\n\n";
const std::string kOpenWhenText =
    "**Warning** '(' encountered in parameter string when text was expected.\n\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileParameterString,
    ::testing::Values(
        // 1 MB of separators between two elements.
        StringCase{"1 MB of separators", [] { return kRoot + Repeat(" \t\r\n", kMegabyte / 4) + "(PVT 1))"; },
                   Out_With(0, 0, 12, 1), No_Message},
        // A name of 1 MB that matches nothing, and everything under it.
        StringCase{"1 MB name",
                   [] { return kRoot + " (" + std::string(kMegabyte, 'N') + " (PVT 2)) (PVT 1))"; },
                   Out_With(0, 0, 12, 1), No_Message},
        // A quoted value of 1 MB, separators and parentheses inside.
        StringCase{"1 MB quoted value",
                   [] { return kRoot + " (NOTE \"" + Repeat("(a) b ", kMegabyte / 6) + "\") (PVT 2))"; },
                   Out_With(0, 0, 12, 2), No_Message},
        // 1 MB of elements, each converted.
        StringCase{"1 MB of elements",
                   [] { return kRoot + Repeat(" (PVT 1) (PVT 2)", kMegabyte / 16) + ")"; },
                   Out_With(0, 0, 12, 2), No_Message},
        // 1 MB of digits: beyond any integer, so the value keeps its default.
        StringCase{"1 MB number", [] { return kRoot + " (PVT " + std::string(kMegabyte, '7') + "))"; },
                   Out_With(0, 0, 12, 0),
                   [] { return std::string("**Warning** Could not convert value for PVT.\n"); }},
        // 1 MB of stray text between elements: one warning per token.
        StringCase{"1 MB of stray text",
                   [] { return kRoot + " (PVT 1)" + Repeat(" x", kMegabyte / 2) + ")"; },
                   Out_With(0, 0, 12, 1), [] { return Repeat(kTextBetween, kMegabyte / 2); }},
        // 1 MB of close parentheses after the root element.
        StringCase{"1 MB of close parentheses",
                   [] { return kRoot + " (PVT 1))" + std::string(kMegabyte, ')'); }, Out_With(0, 0, 12, 1),
                   [] { return Repeat(kTooManyClose, kMegabyte); }},
        // 1 MB of quote characters after the root element: each is ignored,
        // and its warning, which quotes the rest of the input, lands only for
        // the last 207 (a longer line would not fit the warning buffer).
        StringCase{"1 MB of quotes", [] { return kRoot + " (PVT 1))" + std::string(kMegabyte, '"'); },
                   Out_With(0, 0, 12, 1),
                   [] {
                     std::string expected;
                     for (std::size_t rest = 207; rest >= 1; --rest) {
                       expected += "**Warning** Ignoring unexpected quote found at " +
                                   std::string(rest, '"') + "\n\n";
                     }
                     return expected;
                   }},
        // 10,000 nested elements: fifteen levels are entered, every deeper
        // one is reported, and so is each of their closing parentheses.
        StringCase{"10,000 nested elements",
                   [] { return kRoot + Repeat(" (a", 10000) + " 1" + std::string(10001, ')'); },
                   Out_With(0, 0, 12, 0),
                   [] { return Repeat(kNestedTooDeeply, 10000 - 15) + Repeat(kTooManyClose, 10000 - 15); }},
        // 10,000 open parentheses with no name between them.
        StringCase{"10,000 open parentheses", [] { return std::string(10000, '('); }, Out_With(0, 0, 12, 0),
                   [] { return Repeat(kOpenWhenText, 9999); }},
        // A quote left open swallows the rest of the input without a word.
        StringCase{"unterminated quote", [] { return kRoot + " (PVT 1) (TXDIFFCTRL \"7) (PVT 2))"; },
                   Out_With(0, 0, 12, 1), No_Message},
        // Every byte value from 1 to 255 but the quote, inside a quoted value
        // of PVT: leading white space is skipped, and byte 1 is no number.
        StringCase{"bytes 1..255 as a value",
                   [] { return kRoot + " (PVT \"" + Every_Byte_Except("\"") + "\"))"; },
                   Out_With(0, 0, 12, 0),
                   [] { return std::string("**Warning** Could not convert value for PVT.\n"); }},
        // Every byte value from 1 to 255 but the separators and parentheses,
        // as a name: no declaration matches it.
        StringCase{"bytes 1..255 as a name",
                   [] { return kRoot + " (" + Every_Byte_Except(" \t\r\n()\"") + " 3) (PVT 1))"; },
                   Out_With(0, 0, 12, 1), No_Message},
        // Names of 1,000 characters: one that begins with a declared name
        // (longer than it, so no match) and a root name of 1,000.
        StringCase{"1,000-character names",
                   [] {
                     return kRoot + " (PVT" + std::string(997, 'X') + " 2) (TXDIFFCTRL 3)) (" +
                            std::string(1000, 'c') + " (PVT 1))";
                   },
                   Out_With(0, 0, 3, 0), No_Message},
        // Integer text beyond 32 bits fails to convert: the default stays.
        StringCase{"integers beyond 32 bits",
                   [] { return kRoot + " (TXPRECURSOR 4294967297) (TXPOSTCURSOR -0x80000001))"; },
                   Out_With(0, 0, 12, 0),
                   [] {
                     return std::string("**Warning** Could not convert value for TXPRECURSOR.\n") +
                            "**Warning** Could not convert value for TXPOSTCURSOR.\n";
                   }}),
    [](const ::testing::TestParamInfo<StringCase>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(row.index, p.label);
    });

// Every byte value from 1 to 255 as the whole input string: read to the end,
// only warning lines, the defaults kept.
TEST(HostileParameterStringBytes, EveryByteValueAsTheWholeString) {
  InstanceSettings s;
  s.params_in = Every_Byte_Except("");
  const InstanceOutput out = Run_Instance(Linked_Api(), s);
  EXPECT_EQ(out.init_result, 1);
  EXPECT_EQ(out.params_out, kDefaultsOut);
  EXPECT_TRUE(All_Warning_Lines(out.message));
}

// ---------------------------------------------------------------------------
// Settings far out of range.

struct RangeCase {
  const char* given;     // the input element
  const char* name;      // the parameter
  const char* value;     // the value given, as the warning quotes it
  int used;              // the value in force
  const char* in_range;  // an input that sets the value in force directly
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.given; }

class HostileSettingRange : public ::testing::TestWithParam<RangeCase> {};

// The value in force is the nearest end of the range: the samples are those
// of that value given directly, the output string reports it, and one warning
// line names the parameter, the value given and the value used.
TEST_P(HostileSettingRange, NearestEndWithOneWarning) {
  const RangeCase& c = GetParam();
  InstanceSettings beyond;
  beyond.params_in = kRoot + " (TXPOSTCURSOR 5) " + c.given + ")";
  InstanceSettings direct;
  direct.params_in = kRoot + " (TXPOSTCURSOR 5) " + c.in_range + ")";
  const InstanceOutput out = Run_Instance(Linked_Api(), beyond);
  const InstanceOutput expected = Run_Instance(Linked_Api(), direct);
  ASSERT_TRUE(expected.no_warnings);
  EXPECT_EQ(out.init_result, 1);
  EXPECT_EQ(out.params_out, expected.params_out);
  EXPECT_TRUE(Same_Bits(out.impulse_matrix, expected.impulse_matrix));
  EXPECT_TRUE(Same_Bits(out.wave, expected.wave));
  const std::vector<std::string> lines = Message_Lines(out.message);
  ASSERT_EQ(lines.size(), 1u) << out.message;
  const std::string& line = lines[0];
  EXPECT_EQ(line.rfind("**Warning** ", 0), 0u) << line;
  EXPECT_EQ(line.back(), '\n') << line;
  EXPECT_NE(line.find(c.name), std::string::npos) << line;
  EXPECT_NE(line.find(c.value), std::string::npos) << line;
  EXPECT_NE(line.find(std::to_string(c.used), line.find(c.value) + std::strlen(c.value)), std::string::npos)
      << line;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileSettingRange,
    ::testing::Values(RangeCase{"(PVT 1000000)", "PVT", "1000000", 2, "(PVT 2)"},
                      RangeCase{"(PVT 3)", "PVT", "3", 2, "(PVT 2)"},
                      RangeCase{"(PVT -1)", "PVT", "-1", 0, "(PVT 0)"},
                      RangeCase{"(PVT -2147483648)", "PVT", "-2147483648", 0, "(PVT 0)"},
                      RangeCase{"(TXDIFFCTRL 2147483647)", "TXDIFFCTRL", "2147483647", 15, "(TXDIFFCTRL 15)"},
                      RangeCase{"(TXDIFFCTRL 16)", "TXDIFFCTRL", "16", 15, "(TXDIFFCTRL 15)"},
                      RangeCase{"(TXDIFFCTRL -99)", "TXDIFFCTRL", "-99", 0, "(TXDIFFCTRL 0)"}),
    [](const ::testing::TestParamInfo<RangeCase>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(row.index, p.given);
    });

// Cursor settings at the ends of 32 bits: the main tap's weight 80 - a - b
// is formed without overflow, and the samples stay finite.
TEST(HostileSettingRange, CursorSettingsAtTheEndsOfTheirWidth) {
  for (const char* given : {"(TXPRECURSOR 2147483647) (TXPOSTCURSOR 2147483647)",
                            "(TXPRECURSOR -2147483648) (TXPOSTCURSOR -2147483648)",
                            "(TXPRECURSOR -2147483648) (TXPOSTCURSOR 2147483647)"}) {
    InstanceSettings s;
    s.params_in = kRoot + " " + given + ")";
    const InstanceOutput out = Run_Instance(Linked_Api(), s);
    EXPECT_EQ(out.init_result, 1) << given;
    EXPECT_TRUE(out.no_warnings) << given;
    for (const double y : out.wave) ASSERT_TRUE(std::isfinite(y)) << given;
    for (long k = 0; k < s.row_size; ++k)
      ASSERT_TRUE(std::isfinite(out.impulse_matrix[static_cast<std::size_t>(k)]));
  }
}

}  // namespace
}  // namespace corvane::testing
