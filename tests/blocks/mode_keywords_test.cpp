#include "blocks/mode_keywords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/text_append.h"
#include "tests/common/case_name.h"

namespace corvane {
namespace {

const std::string kControlLine = "**Warning** Control mode xyz not recognized. Defaulting to \"off\".\n";

struct KeywordCase {
  const char* keyword;
  int control_mode;       // expected Parse_Control_Mode result
  int optimization_mode;  // expected Parse_Optimization_Mode result
  bool control_warns;
  bool optimization_warns;
};

class ModeKeywordTest : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(ModeKeywordTest, MapsKeywordAndWarnsOnlyWhenUnknown) {
  const KeywordCase& c = GetParam();
  char control[256] = "";
  char optimization[256] = "";
  EXPECT_EQ(Parse_Control_Mode(c.keyword, control, 256), c.control_mode);
  EXPECT_EQ(Parse_Optimization_Mode(c.keyword, optimization, 256), c.optimization_mode);
  const std::string k = c.keyword;
  EXPECT_EQ(
      std::string(control),
      c.control_warns ? "**Warning** Control mode " + k + " not recognized. Defaulting to \"off\".\n" : "");
  EXPECT_EQ(std::string(optimization), c.optimization_warns ? "**Warning** Optimization mode " + k +
                                                                  " not recognized. Defaulting to \"off\".\n"
                                                            : "");
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, ModeKeywordTest,
    ::testing::Values(KeywordCase{"off", 0, 0, false, false}, KeywordCase{"fixed", 1, 0, false, true},
                      KeywordCase{"auto", 2, 0, false, true}, KeywordCase{"adapt", 3, 0, false, true},
                      KeywordCase{"on", 0, 1, true, false}, KeywordCase{"Auto", 0, 0, true, true},
                      KeywordCase{"off ", 0, 0, true, true}, KeywordCase{"", 0, 0, true, true}),
    [](const ::testing::TestParamInfo<KeywordCase>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(
          row.index, *p.keyword == '\0' ? std::string("empty") : std::string(p.keyword));
    });

TEST(AppendBounded, WholeLineFitsInEmptyBuffer) {
  char buffer[256] = "";
  EXPECT_EQ(Parse_Control_Mode("xyz", buffer, 256), 0);
  EXPECT_EQ(std::string(buffer), kControlLine);
  EXPECT_EQ(kControlLine.size(), 66u);
}

TEST(AppendBounded, EachPieceIsTestedAgainstTheRoomLeft) {
  // 220 characters already there: lead-in and keyword fit, the tail does not.
  char buffer[256];
  std::string filler(220, 'a');
  std::snprintf(buffer, sizeof buffer, "%s", filler.c_str());
  Parse_Control_Mode("xyz", buffer, 256);
  EXPECT_EQ(std::string(buffer), filler + "**Warning** Control mode xyz");

  // 240 characters: only the keyword is short enough.
  filler.assign(240, 'b');
  std::snprintf(buffer, sizeof buffer, "%s", filler.c_str());
  Parse_Control_Mode("xyz", buffer, 256);
  EXPECT_EQ(std::string(buffer), filler + "xyz");
}

TEST(AppendBounded, NoRoomOrNoBufferLeavesEverythingAlone) {
  char buffer[16] = "abc";
  Append_Bounded(buffer, 0, "x");
  Append_Bounded(buffer, -5, "x");
  Append_Bounded(buffer, 3, "");   // text already at the capacity
  Append_Bounded(buffer, 4, "x");  // 3 + 1 is not below 4
  EXPECT_EQ(std::string(buffer), "abc");
  Append_Bounded(buffer, 5, "x");
  EXPECT_EQ(std::string(buffer), "abcx");
  Append_Bounded(nullptr, 256, "x");  // must not crash
  EXPECT_EQ(Parse_Control_Mode("xyz", nullptr, 256), 0);
}

TEST(AppendBounded, CapacityAtOrBelowTheTextStopsEveryPieceOfTheLine) {
  // Every piece of the warning is longer than 0, so none fits once the text
  // has reached capacity - 1; the keyword itself may still fit one short of that.
  for (int capacity : {-1, 0, 1, 3, 4}) {
    char buffer[16] = "abc";
    EXPECT_EQ(Parse_Control_Mode("xyz", buffer, capacity), 0);
    EXPECT_EQ(Parse_Optimization_Mode("xyz", buffer, capacity), 0);
    EXPECT_EQ(std::string(buffer), "abc") << "capacity " << capacity;
  }
  char buffer[16] = "abc";
  Parse_Control_Mode("xyz", buffer, 7);  // 3 + 3 < 7: only the keyword fits
  EXPECT_EQ(std::string(buffer), "abcxyz");
}

TEST(AppendBounded, UnterminatedBufferIsNotReadPastCapacity) {
  char buffer[4] = {'a', 'b', 'c', 'd'};  // no terminator within the capacity
  Append_Bounded(buffer, 4, "");
  Append_Bounded(buffer, 4, "x");
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST(AppendBounded, PieceMayBeTheBuffersOwnText) {
  char buffer[16] = "abc";
  Append_Bounded(buffer, 16, buffer);
  EXPECT_EQ(std::string(buffer), "abcabc");
  Append_Bounded(buffer, 16, nullptr);
  EXPECT_EQ(std::string(buffer), "abcabc");
}

TEST(ModeKeywords, NullKeywordIsTheEmptyKeyword) {
  char buffer[128] = "";
  EXPECT_EQ(Parse_Optimization_Mode(nullptr, buffer, 128), 0);
  EXPECT_EQ(std::string(buffer), "**Warning** Optimization mode  not recognized. Defaulting to \"off\".\n");
}

}  // namespace
}  // namespace corvane
