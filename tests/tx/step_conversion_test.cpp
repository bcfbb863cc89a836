#include "tx/step_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/common/bits.h"
#include "tests/reference/step_conversion_reference.h"

namespace corvane {
namespace {

using testing_util::Bits;

std::vector<double> ToStep(const std::vector<double>& impulse, double dt) {
  std::vector<double> step(2 * impulse.size());
  Impulse_To_Step(step.data(), impulse.data(), static_cast<int>(impulse.size()), dt);
  return step;
}

std::vector<double> ToImpulse(const std::vector<double>& step, double dt) {
  std::vector<double> impulse(step.size() / 2);
  Step_To_Impulse(impulse.data(), step.data(), static_cast<int>(impulse.size()), dt);
  return impulse;
}

TEST(StepConversion, SingleSampleImpulse) {
  std::vector<double> impulse(16, 0.0);
  impulse[5] = 1.0;
  const std::vector<double> step = ToStep(impulse, 1.0);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(step[i], i < 22 ? -0.5 : 0.5) << "step index " << i;

  const std::vector<double> back = ToImpulse(step, 1.0);
  double area = 0.0;
  for (int i = 0; i < 16; ++i) {
    area += back[i];
    if (i == 5 || i == 6) {
      EXPECT_DOUBLE_EQ(back[i], 0.56) << i;
    } else if (i >= 3 && i <= 8) {
      EXPECT_DOUBLE_EQ(back[i], -0.03) << i;
    } else {
      EXPECT_EQ(back[i], 0.0) << i;
    }
  }
  EXPECT_NEAR(area, 1.0, 1e-15);
}

TEST(StepConversion, RampOfSlopeTwo) {
  const std::vector<double> back = ToImpulse(ToStep(std::vector<double>(16, 2.0), 1.0), 1.0);
  const std::vector<double> expected = {1.0, 2.12, 2.06, 2.0, 2.0, 2.0,  2.0,  2.0,
                                        2.0, 2.0,  2.0,  2.0, 2.0, 2.06, 2.12, 1.0};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i], expected[i], 1e-14) << i;
}

TEST(StepConversion, ZerosStayExactZeros) {
  EXPECT_EQ(Bits(ToStep(std::vector<double>(9, 0.0), 1e-12)), Bits(std::vector<double>(18, 0.0)));
  EXPECT_EQ(Bits(ToImpulse(std::vector<double>(18, 0.0), 1e-12)), Bits(std::vector<double>(9, 0.0)));
}

TEST(StepConversion, ConstantLevelChangesNothing) {
  // Integer-valued samples keep every difference exact, with and without the
  // level.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> value(-50, 50);
  std::vector<double> step(40);
  for (double& x : step) x = value(rng);
  std::vector<double> raised = step;
  for (double& x : raised) x += 1000.0;
  EXPECT_EQ(Bits(ToImpulse(raised, 0.25)), Bits(ToImpulse(step, 0.25)));
}

// Every length from 1 to 12 (short responses take the edge rule everywhere)
// and 40, over random data, against tests/reference/step_conversion.py: bit
// for bit. The vectors are exactly sized, so the sanitizer build catches any
// read outside them.
TEST(StepConversion, MatchesTheReferenceForEveryLength) {
  for (const testing_reference::StepCase& c : testing_reference::kStepCases) {
    const std::size_t n = c.impulse.size();
    EXPECT_EQ(Bits(ToStep(c.impulse, testing_reference::kStepDt)), Bits(c.step)) << "n = " << n;
    EXPECT_EQ(Bits(ToImpulse(c.other_step, testing_reference::kStepDt)), Bits(c.derivative)) << "n = " << n;
  }
}

TEST(StepConversion, ZeroLengthTouchesNothing) {
  double impulse = 3.0;
  double step = 4.0;
  Impulse_To_Step(&step, &impulse, 0, 1.0);
  Step_To_Impulse(&impulse, &step, 0, 1.0);
  EXPECT_EQ(impulse, 3.0);
  EXPECT_EQ(step, 4.0);
}

}  // namespace
}  // namespace corvane
