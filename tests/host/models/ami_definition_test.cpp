#include "host/models/ami_definition.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/case_name.h"

namespace corvane::amisim {
namespace {

const char* const kDefinition = R"(
(demo_tx
  (Description "A demo.")
  (Reserved_Parameters
    (AMI_Version (Usage Info) (Type String) (Value "7.1"))
    (Init_Returns_Impulse (Usage Info) (Type Boolean) (Value True))
    (GetWave_Exists (Usage Info) (Type Boolean) (Value False))
    (Ignore_Bits (Usage Info) (Type Integer) (Value 42)))
  (Model_Specific
    (SWING (Usage In) (Type Integer) (Range 12 0 15) (Default 12) (Description "Swing index."))
    (CORNER (Usage In) (Type Integer) (List 0 1 2) (List_Tip "typ" "fast" "slow"))
    (GAIN (Usage InOut) (Type Float) (Format Range 1.0 0.5 2))
    (STEP (Usage In) (Type Float) (Increment 0.2 0.0 1.0 0.1))
    (MODE (Usage In) (Type String) (List "off" "on") (Default "on"))
    (EN (Usage In) (Type Boolean) (List True False) (Default False))
    (taps
      (pre (Usage In) (Type Tap) (Range -0.1 -0.5 0)))
    (LEVEL (Usage Out) (Type Float) (Value 0))
    (FIXED (Usage In) (Type Integer) (Value 3))))
)";

class AmiDefinitionTest : public ::testing::Test {
 protected:
  AmiDefinition def = Parse_AmiDefinition(kDefinition);
  const AmiParamDef& Model(const char* name) {
    const AmiParamDef* p = def.FindModel(name);
    EXPECT_NE(p, nullptr) << name;
    return *p;
  }
};

TEST_F(AmiDefinitionTest, ReadsReservedAndModelParametersInFileOrder) {
  EXPECT_EQ(def.root_name, "demo_tx");
  EXPECT_EQ(def.description, "A demo.");
  EXPECT_EQ(def.AMI_Version(), "7.1");
  EXPECT_TRUE(def.Init_Returns_Impulse());
  EXPECT_FALSE(def.GetWave_Exists());
  EXPECT_EQ(def.Ignore_Bits(), 42);
  ASSERT_EQ(def.model.size(), 9u);
  EXPECT_EQ(def.model[6].name, "pre");
  EXPECT_EQ(def.model[6].path, std::vector<std::string>{"taps"});
  EXPECT_EQ(def.FindModel("taps.pre"), &def.model[6]);
  const AmiParamDef& corner = Model("CORNER");
  EXPECT_EQ(corner.format, AmiFormat::kList);
  EXPECT_EQ(corner.list_tips, (std::vector<std::string>{"typ", "fast", "slow"}));
  EXPECT_EQ(Model("GAIN").format, AmiFormat::kRange);  // the older (Format Range ...) wrapper
  EXPECT_EQ(Model("GAIN").usage, AmiUsage::kInOut);
  EXPECT_EQ(Model("SWING").description, "Swing index.");
}

TEST_F(AmiDefinitionTest, DefaultIsTheDefaultLeafElseTheTypicalValue) {
  EXPECT_EQ(Default_Of(Model("SWING")).text, "12");
  EXPECT_EQ(Default_Of(Model("CORNER")).text, "0");  // first List entry
  EXPECT_EQ(Default_Of(Model("GAIN")).text, "1.0");  // Range typ
  EXPECT_EQ(Default_Of(Model("MODE")).text, "on");
  EXPECT_EQ(Default_Of(Model("FIXED")).text, "3");
}

struct ValueCase {
  const char* name;
  const char* value;
  const char* reason;  // empty: allowed; otherwise part of the reason
};

class CheckValueTest : public AmiDefinitionTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(CheckValueTest, AllowsOrNamesTheAllowedValues) {
  const ValueCase& c = GetParam();
  const std::string why = Check_Value(Model(c.name), c.value);
  if (std::string(c.reason).empty()) {
    EXPECT_EQ(why, "") << c.name << "=" << c.value;
  } else {
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << "=" << c.value << ": " << why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, CheckValueTest,
    ::testing::Values(ValueCase{"SWING", "0", ""}, ValueCase{"SWING", "15", ""},
                      ValueCase{"SWING", "16", "out of range (allowed: 0 to 15)"},
                      ValueCase{"SWING", "-1", "allowed: 0 to 15"}, ValueCase{"SWING", "3.5", "Type Integer"},
                      ValueCase{"SWING", "", "Type Integer"}, ValueCase{"SWING", "12abc", "Type Integer"},
                      ValueCase{"CORNER", "2", ""}, ValueCase{"CORNER", "3", "allowed: one of 0 1 2"},
                      ValueCase{"GAIN", "2", ""}, ValueCase{"GAIN", "2.0001", "allowed: 0.5 to 2"},
                      ValueCase{"GAIN", "nan", "Type Float"}, ValueCase{"STEP", "0.3", ""},
                      ValueCase{"STEP", "0.35", "in steps of 0.1"}, ValueCase{"MODE", "off", ""},
                      ValueCase{"MODE", "auto", "one of off on"}, ValueCase{"EN", "True", ""},
                      ValueCase{"EN", "true", "Boolean"}, ValueCase{"pre", "-0.5", ""},
                      ValueCase{"pre", "0.1", "allowed: -0.5 to 0"}, ValueCase{"FIXED", "3", ""},
                      ValueCase{"FIXED", "4", "fixed (allowed: 3)"}),
    [](const ::testing::TestParamInfo<ValueCase>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(row.index, std::string(p.name) + "_" + p.value);
    });

TEST_F(AmiDefinitionTest, ParametersInHoldEveryInParameterWithGroupsAndNoBranchNames) {
  EXPECT_EQ(Build_Parameters_In(def, {}),
            "(demo_tx (SWING 12) (CORNER 0) (GAIN 1.0) (STEP 0.2) (MODE \"on\") (EN False) (taps (pre -0.1)) "
            "(FIXED 3))");
  EXPECT_EQ(
      Build_Parameters_In(def, {{"SWING", "3"}, {"MODE", "off"}, {"taps.pre", "-0.25"}, {"SWING", "4"}}),
      "(demo_tx (SWING 4) (CORNER 0) (GAIN 1.0) (STEP 0.2) (MODE \"off\") (EN False) (taps (pre -0.25)) "
      "(FIXED 3))");
}

TEST(AmiDefinitionGroups, NestedGroupsOpenAndCloseAroundTheirParameters) {
  const AmiDefinition def = Parse_AmiDefinition(R"((m
    (Reserved_Parameters
      (AMI_Version (Usage Info) (Type String) (Value "7.1"))
      (Init_Returns_Impulse (Usage Info) (Type Boolean) (Value False))
      (GetWave_Exists (Usage Info) (Type Boolean) (Value True)))
    (Model_Specific
      (a (x (Usage In) (Type Integer) (Value 1)) (b (y (Usage In) (Type Integer) (Value 2))))
      (z (Usage In) (Type Integer) (Value 3)))))");
  EXPECT_EQ(Build_Parameters_In(def, {}), "(m (a (x 1) (b (y 2))) (z 3))");
  EXPECT_EQ(def.Ignore_Bits(), 0);
}

struct BadDefinition {
  const char* reserved;  // Reserved_Parameters content
  const char* model;     // Model_Specific content
  const char* reason;
};

class AmiDefinitionFault : public ::testing::TestWithParam<BadDefinition> {};

constexpr const char* kRequired =
    "(AMI_Version (Usage Info) (Type String) (Value \"7.1\"))"
    "(Init_Returns_Impulse (Usage Info) (Type Boolean) (Value True))"
    "(GetWave_Exists (Usage Info) (Type Boolean) (Value True))";

TEST_P(AmiDefinitionFault, IsRefusedWithTheReason) {
  const BadDefinition& c = GetParam();
  const std::string text =
      std::string("(m (Reserved_Parameters ") + c.reserved + ") (Model_Specific " + c.model + "))";
  try {
    Parse_AmiDefinition(text);
    FAIL() << "accepted: " << text;
  } catch (const AmiDefinitionError& e) {
    EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AmiDefinitionFault,
    ::testing::Values(BadDefinition{"(Init_Returns_Impulse (Usage Info) (Type Boolean) (Value True))"
                                    "(GetWave_Exists (Usage Info) (Type Boolean) (Value True))",
                                    "", "\"AMI_Version\" is missing"},
                      BadDefinition{"(AMI_Version (Usage Info) (Type String) (Value \"7.1\"))", "",
                                    "\"Init_Returns_Impulse\" is missing"},
                      BadDefinition{kRequired, "(A (Usage In) (Type Integer) (Value 1) (Default 1))",
                                    "both Value and Default"},
                      BadDefinition{kRequired, "(A (Usage Out) (Type Integer) (Range 1 0 2) (Default 1))",
                                    "must not have a Default"},
                      BadDefinition{kRequired, "(A (Usage In) (Type Integer))", "has no format"},
                      BadDefinition{kRequired, "(A (Usage Sideways) (Type Integer) (Value 1))",
                                    "unknown Usage"},
                      BadDefinition{kRequired, "(A (Usage In) (Type Complex) (Value 1))", "unknown Type"},
                      BadDefinition{kRequired, "(A (Usage In) (Value 1))", "needs one (Type"},
                      BadDefinition{kRequired, "(A (Usage In) (Type Integer) (Range 1 0))",
                                    "wrong number of values for Range"},
                      BadDefinition{kRequired, "(A (Usage In) (Type Integer) (Range 1 0 x))",
                                    "\"x\" is not of Type Integer"},
                      BadDefinition{kRequired, "(A (Usage In) (Type Integer) (Value 1) (List 1 2))",
                                    "more than one format"},
                      BadDefinition{kRequired, "(A)", "neither a parameter nor a group"},
                      BadDefinition{"(AMI_Version (Usage Info) (Type String) (Value \"7.1\"))"
                                    "(Init_Returns_Impulse (Usage Info) (Type String) (Value \"yes\"))"
                                    "(GetWave_Exists (Usage Info) (Type Boolean) (Value True))",
                                    "", "must be of Type Boolean"}),
    [](const ::testing::TestParamInfo<BadDefinition>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(row.index, p.reason);
    });

TEST(AmiDefinitionLayout, ReservedParametersAreRequiredAndComeFirst) {
  EXPECT_THROW(Parse_AmiDefinition("(m (Model_Specific (A (Usage In) (Type Integer) (Value 1))))"),
               AmiDefinitionError);
  EXPECT_THROW(
      Parse_AmiDefinition(std::string("(m (Model_Specific) (Reserved_Parameters ") + kRequired + "))"),
      AmiDefinitionError);
  EXPECT_THROW(Parse_AmiDefinition(std::string("(m (Reserved_Parameters ") + kRequired + ") (Other))"),
               AmiDefinitionError);
  EXPECT_THROW(Parse_AmiDefinition("(m (Reserved_Parameters"), AmiSyntaxError);
  EXPECT_NO_THROW(Parse_AmiDefinition(std::string("(m (Reserved_Parameters ") + kRequired + "))"));
}

}  // namespace
}  // namespace corvane::amisim
