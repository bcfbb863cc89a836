#include "host/models/ami_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/case_name.h"

namespace corvane::amisim {
namespace {

TEST(AmiTree, ReadsBranchesAtomsQuotedStringsAndComments) {
  const AmiNode root = Parse_AmiTree(
      "| leading comment\n"
      "(root (Description \"a (b) | c\")  | comment with ( and )\n"
      "  (grp (a 1) (b -2.5e3 True))\n"
      "  (List_Tip \"x y\" z))\n");
  EXPECT_EQ(root.name, "root");
  ASSERT_EQ(root.children.size(), 3u);
  const AmiNode& d = root.children[0];
  EXPECT_EQ(d.name, "Description");
  ASSERT_EQ(d.atoms.size(), 1u);
  EXPECT_EQ(d.atoms[0].text, "a (b) | c");
  EXPECT_TRUE(d.atoms[0].quoted);
  const AmiNode* grp = root.Find("grp");
  ASSERT_NE(grp, nullptr);
  EXPECT_EQ(grp->line, 3);
  ASSERT_EQ(grp->children.size(), 2u);
  EXPECT_EQ(grp->children[1].atoms[0].text, "-2.5e3");
  EXPECT_EQ(grp->children[1].atoms[1].text, "True");
  EXPECT_FALSE(grp->children[1].atoms[1].quoted);
  EXPECT_EQ(root.children[2].atoms[0].text, "x y");
  EXPECT_EQ(root.children[2].atoms[1].text, "z");
  EXPECT_EQ(root.Find("missing"), nullptr);
}

TEST(AmiTree, ReadsTheShapesHostsSend) {
  // No white space at all, as some hosts write parameter strings.
  const AmiNode tight = Parse_AmiTree("(corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 10)(PVT 2))");
  ASSERT_EQ(tight.children.size(), 3u);
  EXPECT_EQ(tight.children[1].name, "TXPOSTCURSOR");
  EXPECT_EQ(tight.children[1].atoms[0].text, "10");
  // Tap branches named by numbers, nested groups.
  const AmiNode taps = Parse_AmiTree("(tx (taps (-1 0.1) (0 0.8) (1 -0.1)))");
  ASSERT_EQ(taps.children[0].children.size(), 3u);
  EXPECT_EQ(taps.children[0].children[0].name, "-1");
}

struct BadText {
  const char* text;
  int line;             // where the fault is reported
  const char* message;  // part of the reason
};

class AmiTreeFault : public ::testing::TestWithParam<BadText> {};

TEST_P(AmiTreeFault, IsRefusedWithLineAndReason) {
  const BadText& c = GetParam();
  try {
    Parse_AmiTree(c.text);
    FAIL() << "accepted: " << c.text;
  } catch (const AmiSyntaxError& e) {
    EXPECT_EQ(e.line(), c.line) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, AmiTreeFault,
                         ::testing::Values(BadText{"", 1, "no parameter tree"},
                                           BadText{"| only a comment\n", 2, "no parameter tree"},
                                           BadText{"(root\n (a 1)\n", 1, "missing \")\" for branch \"root\""},
                                           BadText{"(root (a \"open\n))", 1, "unterminated string"},
                                           BadText{"(root ( ))", 1, "branch without a name"},
                                           BadText{"(root (\"q\" 1))", 1, "branch without a name"},
                                           BadText{"(root (a 1)))", 1, "unbalanced"},
                                           BadText{"(root)\n(second)", 2, "text after"},
                                           BadText{"root (a 1)", 1, "expected \"(\""}),
                         [](const ::testing::TestParamInfo<BadText>& row) {
                           const auto& p = row.param;
                           return corvane::testing_util::Case_Name(row.index, p.message);
                         });

TEST(AmiTree, RefusesNestingDeepEnoughToExhaustTheStack) {
  const std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
  EXPECT_THROW(Parse_AmiTree(deep), AmiSyntaxError);
}

TEST(AmiTree, FormatThenParseGivesTheSameTree) {
  const char* text = "(root (Description \"two words (and parens)\") (g (a 1 2) (b \"s\")) (c))";
  const AmiNode first = Parse_AmiTree(text);
  const AmiNode second = Parse_AmiTree(Format_AmiTree(first));
  EXPECT_EQ(Format_AmiTree(second), Format_AmiTree(first));
  ASSERT_EQ(second.children.size(), 3u);
  EXPECT_EQ(second.children[0].atoms[0].text, "two words (and parens)");
  EXPECT_TRUE(second.children[1].children[1].atoms[0].quoted);
  EXPECT_EQ(second.children[2].name, "c");
}

}  // namespace
}  // namespace corvane::amisim
