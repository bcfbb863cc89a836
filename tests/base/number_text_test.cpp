// Number texts that must be the same on Linux and Windows: checked against
// the texts the model has always given on Linux (glibc's, where the C
// standard fixes them), and, on glibc, against strtoll and printf themselves.
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace corvane {
namespace {

struct ScanRow {
  const char* text;
  long long value;
  int consumed;  // characters read; 0: no number
};

// Base prefixes with and without digits, octal, signs, white space,
// saturation at both ends, and text that holds no number.
constexpr ScanRow kScanRows[] = {
    {"0x", 0, 1},
    {"-0x", 0, 2},
    {"0xg", 0, 1},
    {"0X", 0, 1},
    {"+0x ", 0, 2},
    {"0x1F", 31, 4},
    {"0XaB)", 171, 4},
    {"-0x80000000", -2147483648LL, 11},
    {"010", 8, 3},
    {"08", 0, 1},
    {"09", 0, 1},
    {"0", 0, 1},
    {"-0", 0, 2},
    {"+5", 5, 2},
    {" \t\n\v\f\r42)", 42, 8},
    {"12abc", 12, 2},
    {"1e3", 1, 1},
    {"2147483648", 2147483648LL, 10},
    {"9223372036854775807", std::numeric_limits<long long>::max(), 19},
    {"9223372036854775808", std::numeric_limits<long long>::max(), 19},
    {"-9223372036854775808", std::numeric_limits<long long>::min(), 20},
    {"-9223372036854775809", std::numeric_limits<long long>::min(), 20},
    {"99999999999999999999999", std::numeric_limits<long long>::max(), 23},
    {"-0xffffffffffffffffff", std::numeric_limits<long long>::min(), 21},
    {"0x00000000000000000000000000000009", 9, 34},
    {"", 0, 0},
    {"   ", 0, 0},
    {"-", 0, 0},
    {"+", 0, 0},
    {"- 5", 0, 0},
    {"x1", 0, 0},
    {"nan", 0, 0},
    {"\"7\"", 0, 0},
};

TEST(NumberText, ScanIntegerPrefixReadsAsTheCStandardSays) {
  for (const ScanRow& r : kScanRows) {
    const char* end = nullptr;
    EXPECT_EQ(Scan_Integer_Prefix(r.text, &end), r.value) << '"' << r.text << '"';
    EXPECT_EQ(end - r.text, r.consumed) << '"' << r.text << '"';
  }
  EXPECT_EQ(Scan_Integer_Prefix("77", nullptr), 77);
}

#if defined(__GLIBC__)
// On Linux the model read integers with strtoll(text, &end, 0): the same
// values and the same end on every row, and on every one- to three-character
// text over a set of the characters that matter.
TEST(NumberText, ScanIntegerPrefixAgreesWithGlibcStrtoll) {
  const auto same = [](const std::string& text) {
    char* libc_end = nullptr;
    const long long libc = std::strtoll(text.c_str(), &libc_end, 0);
    const char* end = nullptr;
    const long long ours = Scan_Integer_Prefix(text.c_str(), &end);
    return libc == ours && libc_end == end;
  };
  for (const ScanRow& r : kScanRows) EXPECT_TRUE(same(r.text)) << '"' << r.text << '"';
  const std::string alphabet = "0178x9aXfg+- ";
  for (char a : alphabet)
    for (char b : alphabet)
      for (char c : alphabet) {
        for (const std::string& t : {std::string{a}, std::string{a, b}, std::string{a, b, c}})
          EXPECT_TRUE(same(t)) << '"' << t << '"';
      }
}
#endif

TEST(NumberText, FormatRealSpellsNonFiniteValuesByTheirSign) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double value;
    const char* text;
  };
  for (const Row& r :
       {Row{nan, "nan"}, Row{-nan, "-nan"}, Row{std::copysign(nan, -1.0), "-nan"}, Row{inf, "inf"},
        Row{-inf, "-inf"}, Row{0.0, "0"}, Row{-0.0, "-0"}, Row{-3.125e-12, "-3.125e-12"}, Row{1e12, "1e+12"},
        Row{0.5, "0.5"}, Row{1e-4, "0.0001"}, Row{1e-5, "1e-05"}, Row{123456.5, "123456"},
        Row{1234567.0, "1.23457e+06"}, Row{1e300 * 10, "1e+301"}, Row{-32.0, "-32"},
        Row{std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
        Row{-std::numeric_limits<double>::max(), "-1.79769e+308"}}) {
    char field[kRealFieldSize];
    const int length = Format_Real(field, sizeof field, r.value);
    EXPECT_STREQ(field, r.text);
    EXPECT_EQ(length, static_cast<int>(std::strlen(r.text))) << r.text;
  }
  // Like snprintf: cut to the field, the whole length returned.
  char small[4];
  EXPECT_EQ(Format_Real(small, sizeof small, -nan), 4);
  EXPECT_STREQ(small, "-na");
}

}  // namespace
}  // namespace corvane
