#include "host/link/declared_impairments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvane::amisim {
namespace {

// Each slicer a model declares takes the place of the statistical eye's;
// slicers that would not ascend leave the eye's, with a warning.
TEST(Pam4Slicers, TheModelsInPlaceOfTheEyesWhereTheyAscend) {
  const std::vector<double> eye = {-0.2, 0.0, 0.2};
  const double none = std::nan("");
  struct Case {
    double lower, center, upper;
    std::vector<double> want;
    const char* line;
  } const cases[] = {
      {none, none, none, eye,
       "(lower the statistical eye's, center the statistical eye's, upper the statistical eye's)"},
      {-0.15,
       none,
       0.18,
       {-0.15, 0.0, 0.18},
       "-150.0, 0.0, 180.0 mV (lower the model's, center the statistical eye's, upper the model's)"},
      {none,
       0.01,
       none,
       {-0.2, 0.01, 0.2},
       "(lower the statistical eye's, center the model's, upper the statistical eye's)"},
      {none, 0.25, none, eye,
       "warning: the model's PAM4 thresholds with the statistical eye's give slicers -200.0, 250.0, 200.0 "
       "mV"},
      {0.0, 0.0, 0.1, eye, "not ascending"},
  };
  for (const Case& c : cases) {
    ModelImpairments m;
    m.pam4_thresholds[0] = c.lower;
    m.pam4_thresholds[1] = c.center;
    m.pam4_thresholds[2] = c.upper;
    std::string line;
    EXPECT_EQ(Pam4_Slicers(eye, m, line), c.want) << line;
    EXPECT_NE(line.find(c.line), std::string::npos) << line;
  }
  // No eye's thresholds (NRZ): nothing to replace, nothing to say.
  std::string line = "stale";
  EXPECT_TRUE(Pam4_Slicers({}, ModelImpairments{}, line).empty());
  EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace corvane::amisim
