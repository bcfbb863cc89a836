// The "did you mean" of refusals: the edit distance against hand-counted
// cases, and the nearest known word only when it is near.
#include "host/models/closest_word.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::amisim {
namespace {

// Each pair is measured both ways round, since the distance must not depend on which word comes
// first.
TEST(ClosestWord, EditDistanceCountsInsertionsDeletionsSubstitutionsAndSwaps) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  };
  // A swap of neighbours is one step, so abcdef and badcfe are 3 apart. A swapped pair cannot be
  // edited again, though: ca to abc is 3, not the 2 of swapping to ac and then inserting b. Letter
  // case costs nothing.
  for (const Case& c : {Case{"", "", 0}, Case{"", "abc", 3}, Case{"abc", "", 3}, Case{"kitten", "sitting", 3},
                        Case{"ab", "ba", 1}, Case{"chek", "check", 1}, Case{"--bitz", "--bits", 1},
                        Case{"CHECK", "check", 0}, Case{"abcdef", "badcfe", 3}, Case{"ca", "abc", 3}}) {
    EXPECT_EQ(Edit_Distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(Edit_Distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

TEST(ClosestWord, SuggestsOnlyANearOrUniquelyBegunWord) {
  const std::vector<std::string> commands = {"sweep", "optimise", "sweep-merge", "check"};
  const std::vector<std::string> options = {"--bits", "--noise-mv", "--no-time-domain", "--rx", "--rx-set"};
  struct Case {
    const char* word;
    const std::vector<std::string>* known;
    const char* answer;
  };
  // Besides a small distance, a unique beginning is enough: opt is five insertions from optimise,
  // yet only that command starts with it. The empty word begins every option and must suggest
  // none.
  for (const Case& c : {Case{"chek", &commands, "check"}, Case{"optimize", &commands, "optimise"},
                        Case{"sweep-merg", &commands, "sweep-merge"}, Case{"opt", &commands, "optimise"},
                        Case{"swe", &commands, ""},  // begins two: no guess
                        Case{"build/model.ibs", &commands, ""}, Case{"--bitz", &options, "--bits"},
                        Case{"--nois-mv", &options, "--noise-mv"}, Case{"--frobnicate", &options, ""},
                        Case{"--rx-sett", &options, "--rx-set"}, Case{"", &options, ""}}) {
    EXPECT_EQ(Closest_Word(c.word, *c.known), c.answer) << c.word;
  }
  // The text brings its own separator, so it can be appended to a refusal as it stands, and it is
  // empty without a suggestion.
  EXPECT_EQ(Did_You_Mean("chek", commands), "; did you mean check?");
  EXPECT_EQ(Did_You_Mean("--frobnicate", options), "");
}

}  // namespace
}  // namespace corvane::amisim
