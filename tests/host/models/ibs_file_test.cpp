#include "host/models/ibs_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/case_name.h"

namespace corvane::amisim {
namespace {

const char* const kTwoModels = R"([IBIS Ver] 6.1
[File Name] two.ibs
[Comment Char] #_char
# from here on "#" starts a comment and "|" is text
[Model] first_tx   # trailing comment
Model_type Output
[Algorithmic Model]
Executable Windows_VisualStudio_64 first.dll first.ami
Executable Linux_gcc_64 first.so first.ami
[End Algorithmic Model]
[model]  second_tx
model_type I/O
[ALGORITHMIC_MODEL]
  executable   Linux_gcc_64   sub/second.so   second.ami
[End Algorithmic Model]
[END]
anything after [End] is not read [Model]
)";

TEST(IbsFile, FindsModelsAndExecutableLinesWhateverTheCase) {
  const IbsFile ibs = Parse_IbsFile(kTwoModels);
  EXPECT_EQ(ibs.ibis_version, "6.1");
  EXPECT_EQ(ibs.file_name, "two.ibs");
  ASSERT_EQ(ibs.models.size(), 2u);
  EXPECT_EQ(ibs.models[0].name, "first_tx");
  EXPECT_EQ(ibs.models[0].model_type, "Output");
  ASSERT_EQ(ibs.models[0].executables.size(), 2u);
  EXPECT_EQ(ibs.models[0].executables[1].library, "first.so");
  EXPECT_EQ(ibs.models[0].executables[1].line, 9);
  EXPECT_EQ(ibs.models[1].model_type, "I/O");
  EXPECT_TRUE(ibs.Has_Keyword("algorithmic_model"));
  EXPECT_TRUE(ibs.Has_Keyword("comment_char"));
  EXPECT_FALSE(ibs.Has_Keyword("ramp"));

  EXPECT_EQ(Find_Executable(ibs, "", "Linux_gcc_64").library, "first.so");
  EXPECT_EQ(Find_Executable(ibs, "second_tx", "Linux_gcc_64").library, "sub/second.so");
  EXPECT_EQ(Find_Executable(ibs, "", "Windows_VisualStudio_64").library, "first.dll");
  EXPECT_THROW(Find_Executable(ibs, "second_tx", "Windows_VisualStudio_64"), IbsError);
  EXPECT_THROW(Find_Executable(ibs, "third_tx", "Linux_gcc_64"), IbsError);
  EXPECT_THROW(Find_Executable(ibs, "", "Solaris_cc_32"), IbsError);
}

TEST(IbsFile, NormalisesKeywords) {
  EXPECT_EQ(Normalise_IbsKeyword(" Diff  Pin "), "diff_pin");
  EXPECT_EQ(Normalise_IbsKeyword("End_Algorithmic_Model"), "end_algorithmic_model");
  EXPECT_EQ(Normalise_IbsKeyword("IBIS Ver"), "ibis_ver");
  // A carriage return or other white space inside the brackets separates
  // words too, and the result is its own normal form.
  EXPECT_EQ(Normalise_IbsKeyword("___\r______c Model"), "c_model");
  EXPECT_EQ(Normalise_IbsKeyword(Normalise_IbsKeyword("___\r______c Model")), "c_model");
}

struct BadIbs {
  const char* text;
  const char* reason;
};

class IbsFault : public ::testing::TestWithParam<BadIbs> {};

TEST_P(IbsFault, IsRefusedWithTheReason) {
  try {
    Parse_IbsFile(GetParam().text);
    FAIL() << "accepted: " << GetParam().text;
  } catch (const IbsError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IbsFault,
    ::testing::Values(
        BadIbs{"[File Name] x.ibs\n[End]\n", "no [IBIS Ver]"}, BadIbs{"[IBIS Ver] 7.1\n", "no [End]"},
        BadIbs{"[IBIS Ver] 7.1\n[Model\n[End]\n", "without \"]\""},
        BadIbs{"[IBIS Ver] 7.1\n[Algorithmic Model]\n[End Algorithmic Model]\n[End]\n", "outside a [Model]"},
        BadIbs{"[IBIS Ver] 7.1\n[Model] m\n[Algorithmic Model]\nExecutable Linux_gcc_64 m.so\n"
               "[End Algorithmic Model]\n[End]\n",
               "needs platform, library and .ami file"},
        BadIbs{"[IBIS Ver] 7.1\n[Model] m\n[Algorithmic Model]\n[End]\n", "[Algorithmic Model] not ended"},
        BadIbs{"[IBIS Ver] 7.1\n[Model] m\n[Algorithmic Model]\n[Ramp]\n[End Algorithmic Model]\n[End]\n",
               "[ramp] inside an [Algorithmic Model]"},
        BadIbs{"[IBIS Ver] 7.1\n[Model] m\nExecutable Linux_gcc_64 m.so m.ami\n[End]\n",
               "outside an [Algorithmic Model]"}),
    [](const ::testing::TestParamInfo<BadIbs>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(row.index, p.reason);
    });

}  // namespace
}  // namespace corvane::amisim
