#include "blocks/pulse3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/blocks/block_test_util.h"

namespace corvane {
namespace {

using testing_util::Bitwise_Equal;
using testing_util::Direct_Form;
using testing_util::Test_Signal;

TEST(Pulse3, CoefficientsHaveATriplePoleAndADifferencingZero) {
  // w = 0.1: denominator (1 - e^-w z^-1)^3, numerator coefficients summing to 0.
  Pulse3 s = New_Pulse3(0.431, 1.0, 10.0);
  const double p = std::exp(-0.1);
  EXPECT_NEAR(s.a1, 3 * p, 1e-15);
  EXPECT_NEAR(s.a2, -3 * p * p, 1e-15);
  EXPECT_NEAR(s.a3, p * p * p, 1e-15);
  EXPECT_NEAR(s.b0 + s.b1 + s.b2 + s.b3, 0.0, 1e-16);
  const double k = (1 - std::sqrt(p)) * 2.71828 / 2;
  EXPECT_NEAR(s.b0, std::sqrt(p) * k, 1e-16);
  EXPECT_NEAR(s.b3, p * p * k, 1e-16);
  Free_Pulse3(s);
}

TEST(Pulse3, CoefficientsAreEvaluatedAsWrittenBitForBit) {
  // u 0.2, v 1.3: b0 .. b3, a1 .. a3 from tests/reference/pulse3_coefficients.py,
  // which takes each exponential on its own argument and checks that powers
  // of e^-w would give other bits.
  const struct {
    double gain;
    std::vector<double> coefficients;
  } cases[] = {
      {1.0,
       {0x1.7c9cd4e38e005p-3, -0x1.4891850ab8e89p-3, -0x1.12dcaf33378adp-3, 0x1.bda2beb4c4e62p-4,
        0x1.0cb9c34c2c842p+1, -0x1.781c9f99c862ep+0, 0x1.5ef0c981d13a9p-2}},
      {0.3,
       {0x1.c8bc32aaaa66cp-5, -0x1.8a48394011170p-5, -0x1.49d59f0a42a68p-5, 0x1.0b61a59fa956ep-5,
        0x1.0cb9c34c2c842p+1, -0x1.781c9f99c862ep+0, 0x1.5ef0c981d13a9p-2}},
  };
  for (const auto& c : cases) {
    Pulse3 s = New_Pulse3(0.2, c.gain, 1.3);
    EXPECT_TRUE(
        Bitwise_Equal("pulse3_coefficients", c.coefficients, {s.b0, s.b1, s.b2, s.b3, s.a1, s.a2, s.a3}))
        << "gain " << c.gain;
    Free_Pulse3(s);
  }
}

TEST(Pulse3, StepGivesOnePulsePeakingAtSampleTen) {
  Pulse3 s = New_Pulse3(0.431, 1.0, 10.0);
  const std::vector<double> step(200, 1.0);
  std::vector<double> y(200);
  Run_Pulse3(step.data(), 200, s, 0, y.data());
  EXPECT_EQ(y[0], s.b0);
  int peak = 0;
  for (int i = 1; i < 200; ++i) {
    if (y[i] > y[peak]) peak = i;
  }
  EXPECT_EQ(peak, 10);
  EXPECT_LT(y[peak], 0.5);
  EXPECT_GT(y[peak], 0.49);
  for (int i = 1; i <= peak; ++i) EXPECT_GT(y[i], y[i - 1]) << "rise at " << i;
  for (int i = peak + 1; i < 200; ++i) EXPECT_LT(y[i], y[i - 1]) << "decay at " << i;
  EXPECT_LT(y[60], 0.02);
  EXPECT_GT(y[60], 0.0);
  Free_Pulse3(s);
}

TEST(Pulse3, MatchesTheDirectFormBitForBit) {
  for (double gain : {1.0, -2.5}) {
    Pulse3 s = New_Pulse3(0.2, gain, 3.0);
    const std::vector<double> x = Test_Signal(1000, 31);
    std::vector<double> y(x.size());
    Run_Pulse3(x.data(), static_cast<int>(x.size()), s, 0, y.data());
    EXPECT_TRUE(
        Bitwise_Equal("pulse3_direct_form", Direct_Form({s.b0, s.b1, s.b2, s.b3}, {s.a1, s.a2, s.a3}, x), y))
        << "gain " << gain;
    Free_Pulse3(s);
  }
}

TEST(Pulse3, ConstantInputDecaysToZero) {
  Pulse3 s = New_Pulse3(0.431, 2.0, 5.0);
  const std::vector<double> c(800, 4.0);
  std::vector<double> y(800);
  Run_Pulse3(c.data(), 800, s, 0, y.data());
  EXPECT_NEAR(y[799], 0.0, 1e-12);
  Free_Pulse3(s);
}

}  // namespace
}  // namespace corvane
