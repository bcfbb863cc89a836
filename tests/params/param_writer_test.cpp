#include "params/param_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "params/param_reader.h"
#include "tests/common/param_tree.h"

namespace corvane {
namespace {

using testing_util::Heap_Copy;
using testing_util::Heap_Elements;
using testing_util::RichState;
using testing_util::RichTree;
using testing_util::TxTree;

std::string Take(char* text) {
  EXPECT_NE(text, nullptr);
  if (text == nullptr) return "<null>";
  std::string copy(text);
  std::free(text);
  return copy;
}

std::string Write(AmiParamBranch branch) { return Take(Write_AmiParamBranch(branch)); }

TEST(WriteAmiParamBranch, TransmitterDefaults) {
  TxTree tree;
  EXPECT_EQ(Write(tree.root), "(corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 0)(TXDIFFCTRL 12)(PVT 0))");
}

TEST(WriteAmiParamBranch, OctalInputIsReportedInDecimal) {
  TxTree tree;
  char* message = nullptr;
  Read_AmiParamBranch("(corvane_q4_vtr_ami_tx (TXDIFFCTRL 010) (PVT 1))", tree.root, &message);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(Write(tree.root), "(corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 0)(TXDIFFCTRL 8)(PVT 1))");
}

TEST(WriteAmiParamBranch, EveryTypeCodeInDeclarationOrder) {
  RichTree tree;
  // Empty lists and the code outside 0 .. 10 contribute nothing.
  EXPECT_EQ(Write(tree.root),
            "(rich(GAIN 1.5)(LONGV 100)(INT 7)(INTX 8)(SHORTV 3)(CH a)(RLIST 0.5)(TAP 0)"
            "(NAME \"init\")(SUB(A 1)(DEEP(B 2)(N(X 0)(S \"S\")(N(X c))))))");
  tree.taps.count = 3;
  tree.taps.elements = Heap_Elements(std::vector<std::int32_t>{1, 2, 3});
  tree.slist.count = 2;
  tree.slist.elements = Heap_Elements(std::vector<std::int16_t>{-32768, 32767});
  tree.llist.count = 1;
  tree.llist.elements = Heap_Elements(std::vector<std::int32_t>{-2147483647 - 1});
  tree.deep_bl.count = 1;
  tree.deep_bl.elements = Heap_Elements(std::vector<std::int32_t>{9});
  std::free(tree.params[RichTree::NAME].value.string);
  tree.params[RichTree::NAME].value.string = nullptr;
  tree.params[RichTree::CH].value.character = '\0';
  tree.params[RichTree::SHORTV].value.short_int = -32768;
  tree.params[RichTree::LONGV].value.long_int = 2147483647;
  EXPECT_EQ(Write(tree.root),
            "(rich(GAIN 1.5)(LONGV 2147483647)(INT 7)(INTX 8)(SHORTV -32768)(CH )(RLIST 0.5)"
            "(LLIST -2147483648)(TAP 0)(TAPS 1 2 3)(SLIST -32768 32767)(NAME \"\")"
            "(SUB(A 1)(DEEP(B 2)(BL 9)(N(X 0)(S \"S\")(N(X c))))))");
}

TEST(WriteAmiParamBranch, RealsInTheShortestSixDigitForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {12.0, "12"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {123456.0, "123456"},
      {1234567.0, "1.23457e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e300, "1e+300"},
      {2.5e-310, "2.5e-310"},
      {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"},
      {std::nan(""), "nan"},
      {-std::nan(""), "-nan"},
      {0.1234565, "0.123456"},
      {999999.5, "1e+06"},
  };
  for (const auto& c : cases) {
    AmiParam param{"G", AMI_TYPE_REAL, {}};
    param.value.real = c.value;
    EXPECT_EQ(Write(AmiParamBranch{"b", 1, &param}), std::string("(b(G ") + c.text + "))");
    double element = c.value;
    AmiParamList list{AMI_TYPE_REAL_LIST, 1, &element};
    EXPECT_EQ(Take(Format_AmiParamList("L", list)), std::string("(L ") + c.text + ")");
  }
}

TEST(WriteAmiParamBranch, StringsAreWrittenExactlyAsHeld) {
  AmiParam param{"S", AMI_TYPE_STRING, {}};
  param.value.string = Heap_Copy("a \"(b)\" c");
  EXPECT_EQ(Write(AmiParamBranch{"b", 1, &param}), "(b(S \"a \"(b)\" c\"))");
  std::free(param.value.string);
}

TEST(WriteAmiParamBranch, EmptyBranchAndNestingAtAnyDepth) {
  EXPECT_EQ(Write(AmiParamBranch{"empty", 0, nullptr}), "(empty)");
  // Forty levels, each branch holding an integer then the next branch.
  constexpr int kLevels = 40;
  std::vector<std::string> names;
  for (int i = 0; i < kLevels; ++i) names.push_back(std::string("b").append(std::to_string(i)));
  std::vector<AmiParam> params(2 * kLevels);
  std::vector<AmiParamBranch> branches(kLevels);
  std::string expected_head;
  for (int i = 0; i < kLevels; ++i) {
    params[2 * i] = AmiParam{"v", AMI_TYPE_INT, {}};
    params[2 * i].value.integer = i;
    params[2 * i + 1] = AmiParam{"next", i + 1 < kLevels ? AMI_TYPE_BRANCH : 99, {}};
    if (i + 1 < kLevels) params[2 * i + 1].value.branch = &branches[i + 1];
    branches[i] = AmiParamBranch{names[i].c_str(), 2, &params[2 * i]};
    expected_head += "(" + names[i] + "(v " + std::to_string(i) + ")";
  }
  EXPECT_EQ(Write(branches[0]), expected_head + std::string(kLevels, ')'));
}

TEST(WriteAmiParamBranch, LongNamesAreWrittenWhole) {
  const std::string name(1000, 'n');
  AmiParam params[3] = {{name.c_str(), AMI_TYPE_INT, {}},
                        {name.c_str(), AMI_TYPE_STRING, {}},
                        {name.c_str(), AMI_TYPE_INT_LIST, {}}};
  params[0].value.integer = -5;
  params[1].value.string = nullptr;
  std::int32_t elements[2] = {1, 2};
  AmiParamList list{AMI_TYPE_INT_LIST, 2, elements};
  params[2].value.list = &list;
  EXPECT_EQ(Write(AmiParamBranch{name.c_str(), 3, params}),
            "(" + name + "(" + name + " -5)(" + name + " \"\")(" + name + " 1 2))");
}

TEST(FormatAmiParamList, OneElementTextByTheListsType) {
  EXPECT_EQ(Format_AmiParamList("L", AmiParamList{AMI_TYPE_INT_LIST, 0, nullptr}), nullptr);
  std::int32_t ints[3] = {1, -2, 2147483647};
  EXPECT_EQ(Take(Format_AmiParamList("L", AmiParamList{AMI_TYPE_INT_LIST, 3, ints})), "(L 1 -2 2147483647)");
  EXPECT_EQ(Take(Format_AmiParamList("L", AmiParamList{AMI_TYPE_LONG_LIST, 3, ints})), "(L 1 -2 2147483647)");
  std::int16_t shorts[2] = {-32768, 7};
  EXPECT_EQ(Take(Format_AmiParamList("S", AmiParamList{AMI_TYPE_SHORT_LIST, 2, shorts})), "(S -32768 7)");
  // Many elements of the widest text each.
  std::vector<double> reals(500, -1.79769e+308);
  std::string expected = "(R";
  for (std::size_t i = 0; i < reals.size(); ++i) expected += " -1.79769e+308";
  EXPECT_EQ(
      Take(Format_AmiParamList(
          "R", AmiParamList{AMI_TYPE_REAL_LIST, static_cast<std::int32_t>(reals.size()), reals.data()})),
      expected + ")");
}

// ---------------------------------------------------------------------------
// The writer's text read back gives the same values.

TEST(RoundTrip, TransmitterDefaultsReadBackWithoutWarning) {
  TxTree written;
  TxTree read;
  const std::string text = Write(written.root);
  char* message = nullptr;
  EXPECT_EQ(Read_AmiParamBranch(text.c_str(), read.root, &message), 4);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(read.Values(), written.Values());
}

TEST(RoundTrip, EveryTypeCodeReadsBackIntoAFreshTree) {
  RichTree source(false);
  char* message = nullptr;
  // Values that "%g" reports exactly.
  const int set = Read_AmiParamBranch(
      "(rich (GAIN -0.015625) (LONGV -0x7fffffff) (INT 077) (INTX -1) (SHORTV -32768) (CH Q)"
      " (RLIST 1 -2.5 1e+300) (LLIST 3) (TAP 6) (TAPS -7 8) (SLIST 9 -10)"
      " (NAME \"x (y) z\") (SUB (A 11) (DEEP (B 0.125) (BL 12 13 14) (N (X -5) (S t) (N (X z))))))",
      source.root, &message);
  ASSERT_EQ(message, nullptr);
  ASSERT_EQ(set, 24);
  const std::string text = Write(source.root);

  RichTree target(false);
  const int converted = Read_AmiParamBranch(text.c_str(), target.root, &message);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(converted, set);
  EXPECT_EQ(target.State(), source.State());
  // Writing changes nothing: the same tree writes the same text again.
  EXPECT_EQ(Write(source.root), text);
}

// ---------------------------------------------------------------------------
// The echo file.

class EchoFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("corvane_echo_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }
  static std::string Contents() {
    std::ifstream in("tessel_echo_param.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path saved_;
  std::filesystem::path dir_;
};

TEST_F(EchoFileTest, WritesTheTextExactlyAndReplacesWhatItHeld) {
  EXPECT_EQ(Echo_Param_String("(first (A 1))\nsecond line"), 0);
  EXPECT_EQ(Contents(), "(first (A 1))\nsecond line");
  EXPECT_EQ(Echo_Param_String("(b)"), 0);
  EXPECT_EQ(Contents(), "(b)");
}

TEST_F(EchoFileTest, FileThatCannotBeOpenedIsReportedAndNothingIsWritten) {
  std::filesystem::create_directory("tessel_echo_param.txt");  // a directory cannot be opened
  EXPECT_NE(Echo_Param_String("(b)"), 0);
  EXPECT_TRUE(std::filesystem::is_directory("tessel_echo_param.txt"));
  EXPECT_TRUE(std::filesystem::is_empty("tessel_echo_param.txt"));
}

}  // namespace
}  // namespace corvane
