// The values settings_in_range and settings_out_of_range try.
#include "host/check/check_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/models/ami_definition.h"

namespace corvane::amisim {
namespace {

AmiParamDef Param(const std::string& text) {
  const AmiDefinition d = Parse_AmiDefinition(
      "(m (Reserved_Parameters (AMI_Version (Usage Info) (Type String) (Value \"7.1\"))"
      " (Init_Returns_Impulse (Usage Info) (Type Boolean) (Value True))"
      " (GetWave_Exists (Usage Info) (Type Boolean) (Value True)))"
      " (Model_Specific " +
      text + "))");
  return d.model.at(0);
}

struct Case {
  const char* param;
  std::vector<std::string> ends;
  std::vector<std::string> outside;  // value, nearest, value, nearest ...
};

TEST(SettingValues, EndsAndJustOutside) {
  const Case cases[] = {
      {"(A (Usage In) (Type Integer) (Range 3 0 15))", {"0", "15"}, {"-1", "0", "16", "15"}},
      {"(A (Usage In) (Type Float) (Range 1.0 0.5 2.5))", {"0.5", "2.5"}, {"0.48", "0.5", "2.52", "2.5"}},
      {"(A (Usage In) (Type Integer) (List 4 0 2) (Default 2))", {"4", "0", "2"}, {"-1", "0", "5", "4"}},
      {"(A (Usage In) (Type String) (List \"x\" \"y\"))", {"x", "y"}, {"check_not_listed", "x"}},
      {"(A (Usage In) (Type Boolean) (List True False))", {"True", "False"}, {}},
      {"(A (Usage In) (Type Float) (Value 3.0))", {}, {}},
  };
  for (const Case& c : cases) {
    const AmiParamDef p = Param(c.param);
    EXPECT_EQ(Values_At_Ends(p), c.ends) << c.param;
    std::vector<std::string> outside;
    for (const OutsideValue& o : Values_Just_Outside(p)) {
      outside.push_back(o.value);
      outside.push_back(o.nearest);
      EXPECT_NE(Check_Value(p, o.value), "") << c.param << " " << o.value << " is allowed";
    }
    EXPECT_EQ(outside, c.outside) << c.param;
  }
}

}  // namespace
}  // namespace corvane::amisim
