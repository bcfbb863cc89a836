#include "blocks/low_pass2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/blocks/block_test_util.h"

namespace corvane {
namespace {

using testing_util::Bitwise_Equal;
using testing_util::Direct_Form;
using testing_util::Test_Signal;

TEST(LowPass2, CoefficientsAreTheDoublePoleClosedForm) {
  // u / v = 0.1: q = exp(-0.1), pole q^2 (double), zero -q (double).
  LowPass2 s = New_LowPass2(0.1, 1.0);
  const double q = std::exp(-0.1);
  const double m = (1 - q) * (1 - q);
  EXPECT_NEAR(s.b0, m, 1e-16);
  EXPECT_NEAR(s.b1, 2 * q * m, 1e-16);
  EXPECT_NEAR(s.b2, q * q * m, 1e-16);
  EXPECT_NEAR(s.a1, 2 * q * q, 1e-15);
  EXPECT_NEAR(s.a2, -q * q * q * q, 1e-15);
  EXPECT_NEAR((s.b0 + s.b1 + s.b2) / (1 - s.a1 - s.a2), 1.0, 1e-12);  // unit gain at DC
  // Only the ratio enters.
  LowPass2 scaled = New_LowPass2(0.1e-9, 1.0e-9);
  EXPECT_NEAR(scaled.a1, s.a1, 1e-15);
  Free_LowPass2(scaled);
  Free_LowPass2(s);
}

TEST(LowPass2, CoefficientsAreEvaluatedAsWrittenBitForBit) {
  // Twice the ratio, then each exponential on its own argument (no powers of q).
  for (double ratio : {0.1, 0.037, 2.0}) {
    LowPass2 s = New_LowPass2(ratio * 3.0, 3.0);
    const double w = (ratio * 3.0) / 3.0 + (ratio * 3.0) / 3.0;
    const double q = std::exp(-w / 2);
    const double m = (1 - q) * (1 - q);
    const std::vector<double> expected = {m, 2 * m * q, std::exp(-w) * m, 2 * std::exp(-w),
                                          -std::exp(-2 * w)};
    EXPECT_TRUE(Bitwise_Equal("low_pass2_coefficients", expected, {s.b0, s.b1, s.b2, s.a1, s.a2}));
    Free_LowPass2(s);
  }
}

TEST(LowPass2, StepRisesMonotonicallyAndCrossesHalfAtSampleEight) {
  LowPass2 s = New_LowPass2(0.1, 1.0);
  const std::vector<double> step(400, 1.0);
  std::vector<double> y(400);
  Run_LowPass2(step.data(), 400, s, 0, y.data());
  EXPECT_EQ(y[0], s.b0);
  int first_above_half = -1;
  for (int i = 1; i < 400; ++i) {
    if (i < 100) {
      ASSERT_GT(y[i], y[i - 1]) << "sample " << i;
    } else {
      ASSERT_GE(y[i], y[i - 1]) << "sample " << i;  // settled to within rounding
    }
    ASSERT_LE(y[i], 1.0 + 1e-15) << "overshoot at sample " << i;
    if (first_above_half < 0 && y[i] > 0.5) first_above_half = i;
  }
  EXPECT_EQ(first_above_half, 8);
  EXPECT_NEAR(y[399], 1.0, 1e-12);
  Free_LowPass2(s);
}

TEST(LowPass2, MatchesTheDirectFormBitForBit) {
  for (double ratio : {0.1, 0.01, 1.7}) {
    LowPass2 s = New_LowPass2(ratio, 1.0);
    const std::vector<double> x = Test_Signal(1000, 21);
    std::vector<double> y(x.size());
    Run_LowPass2(x.data(), static_cast<int>(x.size()), s, 0, y.data());
    EXPECT_TRUE(Bitwise_Equal("low_pass2_direct_form", Direct_Form({s.b0, s.b1, s.b2}, {s.a1, s.a2}, x), y))
        << "u / v = " << ratio;
    Free_LowPass2(s);
  }
}

TEST(LowPass2, ConstantInputSettlesOnItself) {
  LowPass2 s = New_LowPass2(0.2, 1.0);
  const std::vector<double> c(500, -3.25);
  std::vector<double> y(500);
  Run_LowPass2(c.data(), 500, s, 0, y.data());
  EXPECT_NEAR(y[499], -3.25, 1e-12);
  Free_LowPass2(s);
}

}  // namespace
}  // namespace corvane
