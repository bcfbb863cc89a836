#include "params/param_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/text_append.h"
#include "params/ami_param.h"
#include "tests/common/case_name.h"
#include "tests/common/param_tree.h"

namespace corvane {
namespace {

using testing_util::Bits;
using testing_util::RichState;
using testing_util::RichTree;
using testing_util::TxTree;

// Warning lines as the message string carries them. The structural ones
// (raised while tokenizing or by the grammar) are followed by an empty line.
std::string Cnc(const std::string& name) { return "**Warning** Could not convert value for " + name + ".\n"; }
std::string Extra(const std::string& name) {
  return "**Warning** Extra white space and text encountered in value for " + name + ".\n";
}
std::string Open_Value(const std::string& name) {
  return "**Warning** '(' encountered in parameter string when value for " + name + " was expected.\n";
}
std::string Quote(const std::string& rest) {
  return "**Warning** Ignoring unexpected quote found at " + rest + "\n\n";
}
const std::string kOpenText = "**Warning** '(' encountered in parameter string when text was expected.\n\n";
const std::string kDeep = "**Warning** Parameter string nested too deeply.\n\n";
const std::string kOpenClose = "**Warning** '(' encountered in parameter string when ')' was expected.\n\n";
const std::string kTextBetween =
    "**Warning** Text encountered in parameter string when '(' or ')' was expected.\n\n";
const std::string kTooMany = "**Warning** Too many close parens in parameter string.\n\n";
const std::string kCloseText = "**Warning** ')' encountered in parameter string when text was expected.\n\n";
const std::string kCloseValue =
    "**Warning** ')' encountered in parameter string when '(' or text was expected.\n\n";

// Runs the reader and hands back its result and message (freed here).
struct ReadResult {
  int converted;
  std::optional<std::string> message;
};

ReadResult Read(const std::string& input, AmiParamBranch root) {
  char* message = reinterpret_cast<char*>(0x1);  // must be overwritten, never freed
  const int converted = Read_AmiParamBranch(input.c_str(), root, &message);
  ReadResult result{converted, std::nullopt};
  if (message != nullptr) {
    result.message = std::string(message);
    std::free(message);
  }
  return result;
}

// ---------------------------------------------------------------------------
// The transmitter's four integers.

struct TxCase {
  std::string input;
  std::vector<std::int32_t> values;  // TXPRECURSOR, TXPOSTCURSOR, TXDIFFCTRL, PVT
  int converted;
  std::optional<std::string> message;
};

void PrintTo(const TxCase& c, std::ostream* os) { *os << c.input; }

const std::string R = "corvane_q4_vtr_ami_tx";

// A case's input with the model's root name shortened to R, for its test name.
std::string Root_As_R(const std::string& text) {
  std::string shortened;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(R, from)) != std::string::npos; from = at + R.size()) {
    shortened.append(text, from, at - from);
    shortened += 'R';
  }
  shortened.append(text, from, std::string::npos);
  return shortened;
}

std::vector<TxCase> Tx_Cases() {
  return {
      {"(" + R + " (TXPRECURSOR 3) (TXPOSTCURSOR 2) (TXDIFFCTRL 010) (PVT 1))",
       {3, 2, 8, 1},
       4,
       std::nullopt},
      {"(" + R + " (PVT 0x1F) (TXDIFFCTRL -3) (TXPOSTCURSOR +7))", {0, 7, -3, 31}, 3, std::nullopt},
      {"(" + R + " (TXDIFFCTRL abc) (PVT 1 2))",
       {0, 0, 12, 1},
       1,
       Cnc("TXDIFFCTRL") + Extra("PVT") + Cnc("PVT")},
      {"(" + R + " (PVT 2x))", {0, 0, 12, 2}, 1, std::nullopt},
      {"(" + R + " (TXDIFFCTRL 08))", {0, 0, 0, 0}, 1, std::nullopt},
      {"(" + R + " (PVT \"2\"))", {0, 0, 12, 2}, 1, std::nullopt},
      {"(" + R + " (PVT \" \t2\"))", {0, 0, 12, 2}, 1, std::nullopt},
      {"(" + R + " (PVT \"\"))", {0, 0, 12, 0}, 0, kCloseValue + kCloseValue},
      // After an empty quoted text the class is still space, so a quote right
      // behind it opens a quote of its own rather than being ignored.
      {"(" + R + " (PVT \"\"\"2\"))", {0, 0, 12, 2}, 1, std::nullopt},
      {"(" + R + " (TX 5) (TXP 7))", {7, 0, 12, 0}, 2, std::nullopt},
      {"(" + R + " (TXPO 4) (TXD 5) (P 1))", {0, 4, 5, 1}, 3, std::nullopt},
      {"(" + R + " (txdiffctrl 5) (TXDIFFCTRLX 6))", {0, 0, 12, 0}, 0, std::nullopt},
      {"(other (PVT 2))", {0, 0, 12, 0}, 0, std::nullopt},
      {"(" + R + "x (PVT 2))", {0, 0, 12, 0}, 0, std::nullopt},
      {"(corvane (PVT 2))", {0, 0, 12, 2}, 1, std::nullopt},
      {"(other (PVT 2)) (" + R + " (PVT 1))", {0, 0, 12, 1}, 1, std::nullopt},
      {"(" + R + " (Model_Specific (PVT 2) (x (y 3))) (TXDIFFCTRL 3))", {0, 0, 3, 0}, 1, std::nullopt},
      {"(" + R + "(PVT 1)(TXDIFFCTRL 3))", {0, 0, 3, 1}, 2, std::nullopt},
      {"\r\n\t (" + R + "\n\t(PVT\t1)\r\n)\n", {0, 0, 12, 1}, 1, std::nullopt},
      {"(" + R + " (Format PVT 2))", {0, 0, 12, 2}, 1, std::nullopt},
      {"(Format " + R + " (PVT 2))", {0, 0, 12, 2}, 1, std::nullopt},
      {"(" + R + " (Formats 2) (PVT Format))", {0, 0, 12, 0}, 0, Cnc("PVT")},
      {"(" + R + " (PVT 1)))", {0, 0, 12, 1}, 1, kTooMany},
      {"(" + R + " (PVT 1) 5)", {0, 0, 12, 1}, 1, kTextBetween},
      {"(" + R + " (TXDIFFCTRL (5)))",
       {0, 0, 12, 0},
       0,
       Open_Value("TXDIFFCTRL") + kCloseValue + kCloseValue + kCloseValue},
      {"((" + R + " (PVT 1))", {0, 0, 12, 1}, 1, kOpenText},
      {"(" + R + " (PVT 1 (2)))", {0, 0, 12, 1}, 1, kOpenClose + Extra("PVT") + Cnc("PVT") + kTooMany},
      {"()", {0, 0, 12, 0}, 0, kCloseText},
      {"(" + R + " ())", {0, 0, 12, 0}, 0, kCloseText + kCloseText},
      {"", {0, 0, 12, 0}, 0, std::nullopt},
      {" \t\r\n ", {0, 0, 12, 0}, 0, std::nullopt},
      {"(\"" + R + "\" (PVT 1))", {0, 0, 12, 1}, 1, Quote("\"" + R + "\" (PVT 1))") + Quote("\" (PVT 1))")},
      {"(" + R + " (PVT 1\"))", {0, 0, 12, 1}, 1, Quote("\"))")},
      {"(" + R + " (PVT 1)", {0, 0, 12, 1}, 1, std::nullopt},   // left open: no end check
      {"(" + R + " (PVT \"1", {0, 0, 12, 0}, 0, std::nullopt},  // open quote: never completes
      // Integer text beyond 32 bits is a failed conversion; the value stays.
      {"(" + R + " (TXDIFFCTRL 2147483648) (PVT 0x80000000))",
       {0, 0, 12, 0},
       0,
       Cnc("TXDIFFCTRL") + Cnc("PVT")},
      {"(" + R + " (TXPRECURSOR -2147483648) (TXPOSTCURSOR 0x7FFFFFFF))",
       {-2147483647 - 1, 2147483647, 12, 0},
       2,
       std::nullopt},
      {"(" + R + " (TXDIFFCTRL 99999999999999999999999))", {0, 0, 12, 0}, 0, Cnc("TXDIFFCTRL")},
      // An earlier element's value stays when a later one fails.
      {"(" + R + " (PVT 2) (PVT x))", {0, 0, 12, 2}, 1, Cnc("PVT")},
  };
}

class TxReadTest : public ::testing::TestWithParam<TxCase> {};

TEST_P(TxReadTest, ValuesCountAndMessage) {
  const TxCase& c = GetParam();
  TxTree tree;
  const ReadResult result = Read(c.input, tree.root);
  EXPECT_EQ(tree.Values(), c.values);
  EXPECT_EQ(result.converted, c.converted);
  EXPECT_EQ(result.message, c.message);
  // Never a name, a type code, a count or the params array.
  EXPECT_EQ(tree.root.count, 4);
  EXPECT_EQ(tree.root.params, tree.params);
  EXPECT_STREQ(tree.params[3].name, "PVT");
  for (const AmiParam& p : tree.params) EXPECT_EQ(p.type, AMI_TYPE_INT);
}

INSTANTIATE_TEST_SUITE_P(Strings, TxReadTest, ::testing::ValuesIn(Tx_Cases()),
                         [](const ::testing::TestParamInfo<TxCase>& row) {
                           const auto& p = row.param;
                           return corvane::testing_util::Case_Name(row.index, Root_As_R(p.input));
                         });

TEST(ReadAmiParamBranch, SetsTheMessageToNullFirst) {
  TxTree tree;
  char held[] = "held by the caller";
  char* message = held;
  EXPECT_EQ(Read_AmiParamBranch("(other 1)", tree.root, &message), 0);
  EXPECT_EQ(message, nullptr);
}

// ---------------------------------------------------------------------------
// Conversion by type code: one declaration V of the given code inside (T ...).

struct ScanCase {
  std::int32_t code;
  const char* token;
  bool converts;
  double expected;  // real, integer or character code
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << "code " << c.code << " '" << c.token << "'"; }

constexpr double kInf = HUGE_VAL;
constexpr double kNaN = __builtin_nan("");
constexpr double kNegNaN = -__builtin_nan("");

const ScanCase kScanCases[] = {
    {AMI_TYPE_REAL, "2.5e3", true, 2500.0},
    {AMI_TYPE_REAL, "-0", true, -0.0},
    {AMI_TYPE_REAL, "0x1p-2", true, 0.25},
    {AMI_TYPE_REAL, "0X1.8P1", true, 3.0},
    {AMI_TYPE_REAL, "0x.8", true, 0.5},
    {AMI_TYPE_REAL, "-0x.", true, -0.0},
    {AMI_TYPE_REAL, "1e", true, 1.0},
    {AMI_TYPE_REAL, "1e+", true, 1.0},
    {AMI_TYPE_REAL, ".5", true, 0.5},
    {AMI_TYPE_REAL, "5.", true, 5.0},
    {AMI_TYPE_REAL, "12abc", true, 12.0},
    {AMI_TYPE_REAL, "1,5", true, 1.0},
    {AMI_TYPE_REAL, "\v7", true, 7.0},
    {AMI_TYPE_REAL, "1e400", true, kInf},
    {AMI_TYPE_REAL, "inf", true, kInf},
    {AMI_TYPE_REAL, "-Infinity", true, -kInf},
    {AMI_TYPE_REAL, "infx", true, kInf},
    {AMI_TYPE_REAL, "nan", true, kNaN},
    {AMI_TYPE_REAL, "-NaN", true, kNegNaN},
    {AMI_TYPE_REAL, "\"nan(12)\"", true, kNaN},
    {AMI_TYPE_REAL, "infin", false, 0.0},
    {AMI_TYPE_REAL, "-infinit", false, 0.0},
    {AMI_TYPE_REAL, "0x", false, 0.0},
    {AMI_TYPE_REAL, "-0xg", false, 0.0},
    {AMI_TYPE_REAL, "0xp1", false, 0.0},
    {AMI_TYPE_REAL, ".", false, 0.0},
    {AMI_TYPE_REAL, "-", false, 0.0},
    {AMI_TYPE_REAL, "e5", false, 0.0},
    {AMI_TYPE_REAL, "abc", false, 0.0},
    {AMI_TYPE_LONG, "0x7fffffff", true, 2147483647.0},
    {AMI_TYPE_LONG, "-0x80000000", true, -2147483648.0},
    {AMI_TYPE_LONG, "017", true, 15.0},
    {AMI_TYPE_LONG, "0x80000000", false, 0.0},
    {AMI_TYPE_LONG, "2147483648", false, 0.0},
    {AMI_TYPE_LONG, "-2147483649", false, 0.0},
    {AMI_TYPE_LONG, "0xffffffffffffffffff", false, 0.0},
    {AMI_TYPE_INT, "010", true, 8.0},
    {AMI_TYPE_INT, "-010", true, -8.0},
    {AMI_TYPE_INT, "08", true, 0.0},
    {AMI_TYPE_INT, "0x", true, 0.0},
    {AMI_TYPE_INT, "0xg", true, 0.0},
    {AMI_TYPE_INT, "-0x10", true, -16.0},
    {AMI_TYPE_INT, "+0XaB", true, 171.0},
    {AMI_TYPE_INT, "1e5", true, 1.0},
    {AMI_TYPE_INT, "0b1", true, 0.0},
    {AMI_TYPE_INT, "+-1", false, 0.0},
    {AMI_TYPE_INT, "-", false, 0.0},
    {AMI_TYPE_INT, "x1", false, 0.0},
    {AMI_TYPE_SHORT, "32767", true, 32767.0},
    {AMI_TYPE_SHORT, "-32768", true, -32768.0},
    {AMI_TYPE_SHORT, "077777", true, 32767.0},
    {AMI_TYPE_SHORT, "-0x8000", true, -32768.0},
    {AMI_TYPE_SHORT, "32768", false, 0.0},
    {AMI_TYPE_SHORT, "-32769", false, 0.0},
    {AMI_TYPE_SHORT, "0xffff", false, 0.0},
    {AMI_TYPE_SHORT, "65535", false, 0.0},
    {AMI_TYPE_CHAR, "xyz", true, 'x'},
    {AMI_TYPE_CHAR, "7", true, '7'},
    {AMI_TYPE_BRANCH, "5", false, 0.0},
    {42, "5", false, 0.0},
    {-1, "5", false, 0.0},
};

// One declaration named V with a sentinel value in its cell.
struct OneParam {
  AmiParam v;
  AmiParamBranch sub{"T", 1, &v};
  explicit OneParam(std::int32_t code) : v{"V", code, {}} {
    switch (code) {
      case AMI_TYPE_REAL:
        v.value.real = 99.0;
        break;
      case AMI_TYPE_SHORT:
        v.value.short_int = 99;
        break;
      case AMI_TYPE_CHAR:
        v.value.character = '?';
        break;
      case AMI_TYPE_BRANCH:
        v.value.branch = nullptr;
        break;
      default:
        v.value.integer = 99;
        break;
    }
  }
  double Value() const {
    switch (v.type) {
      case AMI_TYPE_REAL:
        return v.value.real;
      case AMI_TYPE_SHORT:
        return v.value.short_int;
      case AMI_TYPE_CHAR:
        return v.value.character;
      case AMI_TYPE_BRANCH:
        return v.value.branch == nullptr ? 99.0 : -1.0;
      default:
        return v.value.integer;
    }
  }
};

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, ConvertsLikeFormattedInputWithinTheWidth) {
  const ScanCase& c = GetParam();
  OneParam tree(c.code);
  const ReadResult result = Read(std::string("(T (V ") + c.token + "))", tree.sub);
  if (c.converts) {
    EXPECT_EQ(result.converted, 1);
    EXPECT_EQ(result.message, std::nullopt);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(tree.Value()));
      EXPECT_EQ(std::signbit(tree.Value()), std::signbit(c.expected));
    } else {
      EXPECT_EQ(Bits(tree.Value()), Bits(c.expected)) << tree.Value();
    }
  } else {
    EXPECT_EQ(result.converted, 0);
    EXPECT_EQ(result.message, Cnc("V"));
    EXPECT_EQ(tree.Value(), c.code == AMI_TYPE_CHAR ? '?' : 99.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Tokens, ScanTest, ::testing::ValuesIn(kScanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& row) {
                           const auto& p = row.param;
                           return corvane::testing_util::Case_Name(row.index, p.token);
                         });

#if defined(__GLIBC__)
// The scans against the C library's own formatted input over random tokens:
// the same tokens convert, to the same values, except that integers outside
// the width's range fail here (formatted input leaves those undefined).
TEST(ScanAgainstFormattedInput, RandomTokensAgree) {
  std::mt19937 rng(20240611u);
  const std::string real_alphabet = "0123456789.eEpPxX+-infatyINFAN\v";
  const std::string int_alphabet = "0123456789abcdefABCDEFxX+-\v";
  for (int trial = 0; trial < 20000; ++trial) {
    const std::int32_t code = trial % 4;  // real, long, int, short
    const std::string& alphabet = code == AMI_TYPE_REAL ? real_alphabet : int_alphabet;
    std::string token;
    const int length = 1 + static_cast<int>(rng() % 9);
    for (int i = 0; i < length; ++i) token.push_back(alphabet[rng() % alphabet.size()]);
    const std::string rest = token + "))";

    OneParam tree(code);
    const ReadResult result = Read("(T (V " + rest, tree.sub);
    bool expect_ok = false;
    double expect_value = 0.0;
    if (code == AMI_TYPE_REAL) {
      double d = 0.0;
      expect_ok = std::sscanf(rest.c_str(), "%lf", &d) == 1;
      expect_value = d;
    } else {
      long long w = 0;
      const long long lo = code == AMI_TYPE_SHORT ? -32768 : -2147483648LL;
      const long long hi = code == AMI_TYPE_SHORT ? 32767 : 2147483647LL;
      expect_ok = std::sscanf(rest.c_str(), "%lli", &w) == 1 && w >= lo && w <= hi;
      expect_value = static_cast<double>(w);
    }
    ASSERT_EQ(result.converted, expect_ok ? 1 : 0) << "code " << code << " token '" << token << "'";
    if (!expect_ok) continue;
    if (std::isnan(expect_value)) {
      ASSERT_TRUE(std::isnan(tree.Value())) << token;
      ASSERT_EQ(std::signbit(tree.Value()), std::signbit(expect_value)) << token;
    } else {
      ASSERT_EQ(Bits(tree.Value()), Bits(expect_value)) << "code " << code << " token '" << token << "'";
    }
  }
}
#endif

// ---------------------------------------------------------------------------
// A tree with every type code.

struct RichCase {
  std::string input;
  void (*change)(RichState&);  // what the input changes in the defaults
  int converted;
  std::optional<std::string> message;
};

void PrintTo(const RichCase& c, std::ostream* os) { *os << c.input; }

void Nothing(RichState&) {}

std::vector<RichCase> Rich_Cases() {
  return {
      {"(rich (GAIN -2.5e-3) (LONGV 0x10) (SHORTV -010) (CH xyz))",
       [](RichState& s) {
         s.gain = Bits(-2.5e-3);
         s.longv = 16;
         s.shortv = -8;
         s.ch = 'x';
       },
       4, std::nullopt},
      {"(rich (CH \"(y\"))", [](RichState& s) { s.ch = '('; }, 1, std::nullopt},
      // Prefix lookup in declaration order.
      {"(rich (INT 1) (INTX 2) (IN 3) (TA 4) (TAPS 5) (TAPSX 6))",
       [](RichState& s) {
         s.int_ = 3;
         s.intx = 2;
         s.tap = 4;
         s.taps = {5};
       },
       5, std::nullopt},
      // Lists: values go behind the declared ones, across elements too.
      {"(rich (TAPS 1 2 3))",
       [](RichState& s) {
         s.taps = {1, 2, 3};
       },
       3, std::nullopt},
      {"(rich (RLIST 1.5 -2) (RLIST 0x1p1))",
       [](RichState& s) {
         s.rlist = {Bits(0.5), Bits(1.5), Bits(-2.0), Bits(2.0)};
       },
       3, std::nullopt},
      {"(rich (LLIST 010 0x10 -1) (SLIST 32767 -32768))",
       [](RichState& s) {
         s.llist = {8, 16, -1};
         s.slist = {32767, -32768};
       },
       5, std::nullopt},
      {"(rich (TAPS 1 \"2\" \"\" 3))",
       [](RichState& s) {
         s.taps = {1, 2, 3};
       },
       3, std::nullopt},
      // A failed element is not kept; the rest of the element still reads.
      {"(rich (TAPS 1 x 3) (SLIST 40000 -5))",
       [](RichState& s) {
         s.taps = {1, 3};
         s.slist = {-5};
       },
       3, Cnc("TAPS") + Cnc("SLIST")},
      {"(rich (TAPS x) (LLIST 0x80000000))", Nothing, 0, Cnc("TAPS") + Cnc("LLIST")},
      // Strings: exactly the characters between the quotes; replaced whole.
      {"(rich (NAME \"a (b) c\tq\"))", [](RichState& s) { s.name = "a (b) c\tq"; }, 1, std::nullopt},
      {"(rich (NAME one) (NAME two))", [](RichState& s) { s.name = "two"; }, 2, std::nullopt},
      {"(rich (NAME Format))", [](RichState& s) { s.name = "Format"; }, 1, std::nullopt},
      {"(rich (NAME \"\"))", Nothing, 0, kCloseValue + kCloseValue},
      {"(rich (NAME x y))", [](RichState& s) { s.name = "x"; }, 1, Extra("NAME") + Cnc("NAME")},
      // Text that follows a quote after text starts a token of its own.
      {"(rich (TAPS \"1\"2 3\"4))",
       [](RichState& s) {
         s.taps = {1, 2, 3, 4};
       },
       4, Quote("\"4))")},
      {"(rich (NAME ab\"cd))", [](RichState& s) { s.name = "ab"; }, 1,
       Quote("\"cd))") + Extra("NAME") + Cnc("NAME")},
      // Nested branches.
      {"(rich (SUB (A 5) (DEEP (B 0.25) (BL 4 5))) (INT 9))",
       [](RichState& s) {
         s.sub_a = 5;
         s.deep_b = Bits(0.25);
         s.deep_bl = {4, 5};
         s.int_ = 9;
       },
       5, std::nullopt},
      {"(rich (SUB (Format DEEP (Format B 3))))", [](RichState& s) { s.deep_b = Bits(3.0); }, 1,
       std::nullopt},
      {"(rich (A 5) (SUB (GAIN 4) (DEEP (A 6))))", Nothing, 0, std::nullopt},
      {"(rich (SUB 5))", Nothing, 0, Cnc("SUB")},
      {"(rich (GAIN (B 1)) (SUB (A (B 2))))", Nothing, 0, Open_Value("GAIN") + Open_Value("A")},
      {"(rich (RLIST (1)))", Nothing, 0, Open_Value("RLIST") + kCloseValue + kCloseValue + kCloseValue},
      // A code outside 0 .. 10 converts nothing.
      {"(rich (ODD 7))", Nothing, 0, Cnc("ODD")},
      {"(rich (ODD 7 8))", Nothing, 0, Cnc("ODD") + Extra("ODD") + Cnc("ODD")},
  };
}

class RichReadTest : public ::testing::TestWithParam<RichCase> {};

TEST_P(RichReadTest, ValuesCountAndMessage) {
  const RichCase& c = GetParam();
  RichTree tree;
  RichState expected = tree.State();
  c.change(expected);
  const ReadResult result = Read(c.input, tree.root);
  EXPECT_EQ(tree.State(), expected);
  EXPECT_EQ(result.converted, c.converted);
  EXPECT_EQ(result.message, c.message);
  EXPECT_EQ(tree.rlist.type, AMI_TYPE_REAL_LIST);
  EXPECT_EQ(tree.params[RichTree::RLIST].value.list, &tree.rlist);
  EXPECT_EQ(tree.sub.count, 2);
}

INSTANTIATE_TEST_SUITE_P(Strings, RichReadTest, ::testing::ValuesIn(Rich_Cases()),
                         [](const ::testing::TestParamInfo<RichCase>& row) {
                           const auto& p = row.param;
                           return corvane::testing_util::Case_Name(row.index, Root_As_R(p.input));
                         });

TEST(ReadAmiParamBranch, LongListGrowsToExactlyItsValues) {
  RichTree tree;
  std::string input = "(rich (TAPS";
  std::vector<std::int32_t> expected;
  for (int i = 0; i < 100000; ++i) {
    input += ' ' + std::to_string(i * 7 - 3000);
    expected.push_back(i * 7 - 3000);
  }
  input += ") (TAPS 1))";
  expected.push_back(1);
  const ReadResult result = Read(input, tree.root);
  EXPECT_EQ(result.converted, 100001);
  EXPECT_EQ(result.message, std::nullopt);
  EXPECT_EQ(tree.State().taps, expected);
}

// ---------------------------------------------------------------------------
// Nesting: a chain R > B1 > ... > B15, each branch holding V.

struct Chain {
  static constexpr int kLevels = 15;
  std::vector<std::string> names;
  AmiParam params[kLevels + 1][2];
  AmiParamBranch branches[kLevels + 1];

  Chain() {
    for (int i = 0; i <= kLevels; ++i)
      names.push_back(i == 0 ? std::string("R") : std::string("B").append(std::to_string(i)));
    for (int i = 0; i <= kLevels; ++i) {
      params[i][0] = AmiParam{"V", AMI_TYPE_INT, {}};
      params[i][0].value.integer = 0;
      if (i < kLevels) {
        params[i][1] = AmiParam{names[i + 1].c_str(), AMI_TYPE_BRANCH, {}};
        params[i][1].value.branch = &branches[i + 1];
      }
      branches[i] = AmiParamBranch{names[i].c_str(), i < kLevels ? 2 : 1, params[i]};
    }
  }
  std::vector<std::int32_t> Values() const {
    std::vector<std::int32_t> v;
    for (const auto& p : params) v.push_back(p[0].value.integer);
    return v;
  }
};

std::string Nested_Input(int names_opened, int value) {
  std::string input = "(R";
  for (int i = 1; i <= names_opened; ++i) input += " (B" + std::to_string(i);
  input += " (V " + std::to_string(value) + ")";
  input += std::string(static_cast<std::size_t>(names_opened) + 1, ')');
  return input;
}

TEST(ReadAmiParamBranch, FifteenOpensAfterNamesReadWithoutWarning) {
  Chain chain;
  // "(" after R and after B1 .. B14: V is found in B14.
  const ReadResult result = Read(Nested_Input(14, 7), chain.branches[0]);
  std::vector<std::int32_t> expected(Chain::kLevels + 1, 0);
  expected[14] = 7;
  EXPECT_EQ(chain.Values(), expected);
  EXPECT_EQ(result.converted, 1);
  EXPECT_EQ(result.message, std::nullopt);
}

TEST(ReadAmiParamBranch, SixteenthOpenIsTooDeepAndReadsInTheDeepestLevel) {
  Chain chain;
  // The "(" after B15 cannot be entered: V is looked up in B14 again, and
  // the balanced closes lower the depth once more than it was raised.
  const ReadResult result = Read(Nested_Input(15, 9), chain.branches[0]);
  std::vector<std::int32_t> expected(Chain::kLevels + 1, 0);
  expected[14] = 9;
  EXPECT_EQ(chain.Values(), expected);
  EXPECT_EQ(result.converted, 1);
  EXPECT_EQ(result.message, kDeep + kTooMany);
}

TEST(ReadAmiParamBranch, DeepParenthesesNeverGoBeyondTheLastLevel) {
  TxTree tree;
  const std::string input = "(" + R + " " + std::string(10000, '(') + std::string(10000, ')') + " (PVT 2))";
  const ReadResult result = Read(input, tree.root);
  // The first "(" after the root name enters the root; the other 9999 come
  // where a name is expected, as do all the closes and the next "(". The
  // name after it is then read in the root's level.
  std::string expected;
  for (int i = 0; i < 9999; ++i) expected += kOpenText;
  for (int i = 0; i < 10000; ++i) expected += kCloseText;
  expected += kOpenText;
  EXPECT_EQ(result.message, expected);
  EXPECT_EQ(result.converted, 1);
  EXPECT_EQ(tree.Values()[3], 2);
}

// ---------------------------------------------------------------------------
// The quote warning and names longer than a warning buffer.

TEST(ReadAmiParamBranch, QuoteWarningLandsOnlyBelowTheBufferCapacity) {
  // The warning line is 47 characters, the rest of the input from the quote
  // on, and "\n": it lands up to a rest of 207 characters (a line of 255).
  for (std::size_t rest = 200; rest <= 215; ++rest) {
    TxTree tree;
    const std::string tail = std::string("\"").append(rest - 1, 'x');
    const ReadResult result = Read("(" + tail, tree.root);
    if (rest <= 207) {
      ASSERT_EQ(result.message, Quote(tail)) << rest;
      ASSERT_EQ(result.message->size(), 47 + rest + 2);
    } else {
      ASSERT_EQ(result.message, std::nullopt) << rest;
    }
  }
}

TEST(ReadAmiParamBranch, LongInputAfterManyQuotesDropsTheirWarnings) {
  TxTree tree;
  std::string input = "(" + R + " (PVT 1";
  for (int i = 0; i < 50; ++i) input += "\"";
  input += std::string(300, ' ') + "))";
  const ReadResult result = Read(input, tree.root);
  EXPECT_EQ(result.message, std::nullopt);
  EXPECT_EQ(tree.Values()[3], 1);
}

TEST(ReadAmiParamBranch, LongDeclaredNamesAreQuotedWhole) {
  const std::string name(1000, 'N');
  AmiParam params[2] = {{name.c_str(), AMI_TYPE_INT, {}}, {"L", AMI_TYPE_INT_LIST, {}}};
  params[0].value.integer = 4;
  AmiParamList list{AMI_TYPE_INT_LIST, 0, nullptr};
  params[1].value.list = &list;
  AmiParamBranch root{"root", 2, params};
  // A 300-character leading part of the name finds it.
  const ReadResult result =
      Read("(root (" + name.substr(0, 300) + " abc) (" + name + " 1 2) (" + name + " (x)))", root);
  EXPECT_EQ(result.message,
            Cnc(name) + Extra(name) + Cnc(name) + Open_Value(name) + kCloseValue + kCloseValue + kCloseValue);
  EXPECT_EQ(params[0].value.integer, 1);
  EXPECT_EQ(result.converted, 1);
}

// ---------------------------------------------------------------------------
// The steps on their own.

struct GrammarCase {
  int char_class;
  int state;
  int depth;
  int new_state;
  int new_depth;
  std::string warning;
};

TEST(StepGrammar, EveryCellOfTheTable) {
  const GrammarCase cases[] = {
      {AMI_CLASS_OPEN, 0, 3, 1, 3, ""},           {AMI_CLASS_TEXT, 0, 3, 0, 3, kTextBetween},
      {AMI_CLASS_CLOSE, 0, 3, 0, 2, ""},          {AMI_CLASS_CLOSE, 0, 0, 0, 0, kTooMany},
      {AMI_CLASS_OPEN, 1, 3, 1, 3, kOpenText},    {AMI_CLASS_TEXT, 1, 3, 2, 3, ""},
      {AMI_CLASS_CLOSE, 1, 3, 1, 3, kCloseText},  {AMI_CLASS_OPEN, 2, 14, 1, 15, ""},
      {AMI_CLASS_OPEN, 2, 15, 1, 15, kDeep},      {AMI_CLASS_TEXT, 2, 3, 3, 3, ""},
      {AMI_CLASS_CLOSE, 2, 3, 2, 3, kCloseValue}, {AMI_CLASS_OPEN, 3, 3, 3, 3, kOpenClose},
      {AMI_CLASS_TEXT, 3, 3, 3, 3, ""},           {AMI_CLASS_CLOSE, 3, 3, 0, 3, ""},
      {AMI_CLASS_SPACE, 0, 0, 0, 0, ""},          {AMI_CLASS_SPACE, 1, 0, 1, 0, ""},
      {AMI_CLASS_SPACE, 2, 0, 2, 0, ""},          {AMI_CLASS_SPACE, 3, 0, 3, 0, ""},
  };
  for (const GrammarCase& c : cases) {
    char buffer[257] = "";
    int depth = c.depth;
    EXPECT_EQ(Step_Grammar(c.char_class, c.state, true, &depth, buffer, 256), c.new_state)
        << c.char_class << " in " << c.state;
    EXPECT_EQ(depth, c.new_depth) << c.char_class << " in " << c.state;
    // The buffer holds the line without the empty line the reader adds.
    const std::string line = c.warning.empty() ? "" : c.warning.substr(0, c.warning.size() - 1);
    EXPECT_EQ(std::string(buffer), line) << c.char_class << " in " << c.state;
    // An incomplete token changes nothing.
    char untouched[257] = "";
    int same_depth = c.depth;
    EXPECT_EQ(Step_Grammar(c.char_class, c.state, false, &same_depth, untouched, 256), c.state);
    EXPECT_EQ(same_depth, c.depth);
    EXPECT_STREQ(untouched, "");
  }
}

TEST(StepGrammar, WarningIsDroppedWholeWhenTheBufferIsFull) {
  const std::string filler(200, 'a');
  char buffer[257];
  std::snprintf(buffer, sizeof buffer, "%s", filler.c_str());
  int depth = 0;
  Step_Grammar(AMI_CLASS_CLOSE, 0, true, &depth, buffer, 256);  // 55 more would make 255: fits
  EXPECT_EQ(std::string(buffer), filler + kTooMany.substr(0, kTooMany.size() - 1));
  Step_Grammar(AMI_CLASS_CLOSE, 0, true, &depth, buffer, 256);  // no room left: dropped
  EXPECT_EQ(std::string(buffer), filler + kTooMany.substr(0, kTooMany.size() - 1));
}

TEST(TokenizeChar, QuotedTextIsOneTokenWithoutItsQuotes) {
  const char input[] = " \"a (b)\" c";
  AmiToken token{input, 0, false};
  bool in_quote = false;
  bool complete = false;
  char buffer[257] = "";
  int char_class = AMI_CLASS_SPACE;
  std::vector<std::string> delivered;
  for (const char* p = input; *p != '\0'; ++p) {
    char_class = Tokenize_Char(p, char_class, AMI_STATE_VALUE, &token, &in_quote, &complete, buffer, 256);
    if (complete && char_class == AMI_CLASS_TEXT) delivered.emplace_back(token.start, token.length);
  }
  EXPECT_EQ(delivered, (std::vector<std::string>{"a (b)", "c"}));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(in_quote);
}

// ---------------------------------------------------------------------------
// Append_AmiParamList and Append_String on their own.

TEST(AppendAmiParamList, GrowsByOneElementOfTheCodesWidth) {
  AmiParamList shorts{AMI_TYPE_SHORT_LIST, 0, nullptr};
  EXPECT_EQ(Append_AmiParamList("-7 tail", AMI_TYPE_SHORT_LIST, &shorts), 1);
  EXPECT_EQ(Append_AmiParamList("0x10", AMI_TYPE_SHORT_LIST, &shorts), 1);
  EXPECT_EQ(testing_util::Elements_Of<std::int16_t>(shorts), (std::vector<std::int16_t>{-7, 16}));
  AmiParamList reals{AMI_TYPE_REAL_LIST, 0, nullptr};
  EXPECT_EQ(Append_AmiParamList("2.5", AMI_TYPE_REAL_LIST, &reals), 1);
  EXPECT_EQ(testing_util::Elements_Of<double>(reals), (std::vector<double>{2.5}));
  AmiParamList longs{AMI_TYPE_LONG_LIST, 0, nullptr};
  EXPECT_EQ(Append_AmiParamList("010", AMI_TYPE_LONG_LIST, &longs), 1);
  EXPECT_EQ(testing_util::Elements_Of<std::int32_t>(longs), (std::vector<std::int32_t>{8}));
  std::free(shorts.elements);
  std::free(reals.elements);
  std::free(longs.elements);
}

TEST(AppendAmiParamList, FailedScanLeavesTheListExactlyAsItWas) {
  AmiParamList list{AMI_TYPE_INT_LIST, 0, nullptr};
  EXPECT_EQ(Append_AmiParamList("x", AMI_TYPE_INT_LIST, &list), 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.elements, nullptr);
  ASSERT_EQ(Append_AmiParamList("5", AMI_TYPE_INT_LIST, &list), 1);
  void* block = list.elements;
  EXPECT_EQ(Append_AmiParamList("4294967296", AMI_TYPE_INT_LIST, &list), 0);
  EXPECT_EQ(Append_AmiParamList("5", AMI_TYPE_STRING, &list), 0);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.elements, block);
  EXPECT_EQ(testing_util::Elements_Of<std::int32_t>(list), (std::vector<std::int32_t>{5}));
  std::free(list.elements);
}

TEST(AppendString, NullCasesAndJoining) {
  EXPECT_EQ(Append_String(nullptr, nullptr), nullptr);
  char* text = Append_String(nullptr, "ab");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "ab");
  EXPECT_EQ(Append_String(text, nullptr), text);
  text = Append_String(text, "cd");
  EXPECT_STREQ(text, "abcd");
  text = Append_String(text, "");
  EXPECT_STREQ(text, "abcd");
  std::free(text);
}

}  // namespace
}  // namespace corvane
