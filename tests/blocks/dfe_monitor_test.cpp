#include "blocks/dfe_monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace corvane {
namespace {

constexpr double kGain = 1.0 / 256.0;
constexpr double kPatternGain = 1.0 / 64.0;
constexpr long kHoldoff = 100;

DfeMonitor Monitor(int lags = 8) { return New_DfeMonitor(kGain, 0.25, kHoldoff, kPatternGain, 0.6, lags); }

// The running means against their closed form: from 0, a constant x s = c
// and |x| = a give c (1 - (1 - g)^n) and a (1 - (1 - g)^n) after n steps.
TEST(DfeMonitor, RunningMeansFollowTheirClosedForm) {
  DfeMonitor m = Monitor();
  for (int n = 1; n <= 300; ++n) {
    Step_DfeMonitor(&m, -0.3, -1.0);
    const double filled = 1.0 - std::pow(1.0 - kGain, n);
    ASSERT_NEAR(m.correlation, 0.3 * filled, 1e-12) << n;
    ASSERT_NEAR(m.magnitude, 0.3 * filled, 1e-12) << n;
  }
}

struct RestartCase {
  const char* label;
  double symbol_follows;  // probability that the symbol is sign(x)
  bool restart;           // expected within 2000 steps
};

class DfeMonitorRestart : public ::testing::TestWithParam<RestartCase> {};

// Symbols that follow the input (ratio 1), or follow it nine times in ten
// (ratio 0.8), never call for a restart; symbols independent of the input
// (ratio 0) or against it (ratio -1) do, and never before the holdoff.
TEST_P(DfeMonitorRestart, OnlyWhenTheDecisionsIgnoreTheInput) {
  const RestartCase c = GetParam();
  std::mt19937_64 rng(3);
  std::normal_distribution<double> signal(0.0, 0.2);
  std::bernoulli_distribution follows(c.symbol_follows);
  DfeMonitor m = Monitor();
  long first = -1;
  for (long n = 0; n < 2000 && first < 0; ++n) {
    const double x = signal(rng);
    const double sign = x > 0.0 ? 1.0 : -1.0;
    if (Step_DfeMonitor(&m, x, follows(rng) ? sign : -sign) == kDfeMonitorRestart) first = n;
  }
  if (c.restart) {
    EXPECT_GE(first, kHoldoff) << c.label;
  } else {
    EXPECT_EQ(first, -1) << c.label;
  }
}

INSTANTIATE_TEST_SUITE_P(Decisions, DfeMonitorRestart,
                         ::testing::Values(RestartCase{"follow", 1.0, false},
                                           RestartCase{"mostly", 0.9, false},
                                           RestartCase{"independent", 0.5, true},
                                           RestartCase{"against", 0.0, true}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// Silence and NaN call for no restart; after a restart the holdoff and the
// means start again.
TEST(DfeMonitor, SilenceNaNAndRestart) {
  DfeMonitor m = Monitor();
  for (int n = 0; n < 1000; ++n) ASSERT_NE(Step_DfeMonitor(&m, 0.0, 1.0), kDfeMonitorRestart);
  DfeMonitor poisoned = Monitor();
  Step_DfeMonitor(&poisoned, std::numeric_limits<double>::quiet_NaN(), 1.0);
  for (int n = 0; n < 1000; ++n) ASSERT_NE(Step_DfeMonitor(&poisoned, 0.1, -1.0), kDfeMonitorRestart);

  DfeMonitor against = Monitor();
  long n = 0;
  while (Step_DfeMonitor(&against, 0.1, -1.0) != kDfeMonitorRestart) ++n;
  EXPECT_EQ(n, kHoldoff);  // the ratio is -1 from the first step
  Restart_DfeMonitor(&against);
  EXPECT_EQ(against.correlation, 0.0);
  EXPECT_EQ(against.magnitude, 0.0);
  n = 0;
  while (Step_DfeMonitor(&against, 0.1, -1.0) != kDfeMonitorRestart) ++n;
  EXPECT_EQ(n, kHoldoff);
}

struct HoldCase {
  const char* label;
  int half_period;  // bits of each level of a square wave; 0: random data
  int lags;
  bool held_at_end;
};

class DfeMonitorHold : public ::testing::TestWithParam<HoldCase> {};

// A square wave has autocorrelation +-1 at some lag up to its period, so it
// holds with enough lags; a constant level (half period beyond the run) too;
// random data releases the hold with which every monitor starts within about
// 64 ln(1 / 0.6) = 33 bits, and keeps it released.
TEST_P(DfeMonitorHold, WhileTheInputRepeatsAPattern) {
  const HoldCase c = GetParam();
  std::mt19937_64 rng(5);
  std::bernoulli_distribution bit(0.5);
  DfeMonitor m = Monitor(c.lags);
  // Held from the start, with a lag to look at.
  EXPECT_EQ(Step_DfeMonitor(&m, 0.2, 1.0), c.lags > 0 ? kDfeMonitorHold : 0) << c.label;
  long released = -1;
  int last = 0;
  for (long n = 1; n < 3000; ++n) {
    const double x =
        c.half_period == 0 ? (bit(rng) ? 0.2 : -0.2) : ((n / c.half_period) % 2 == 0 ? 0.2 : -0.2);
    last = Step_DfeMonitor(&m, x, x > 0.0 ? 1.0 : -1.0);
    if (last == 0 && released < 0) released = n;
    if (c.half_period == 0 && released >= 0) {
      ASSERT_EQ(last, 0) << c.label << " at " << n;
    }
  }
  EXPECT_EQ(last == kDfeMonitorHold, c.held_at_end) << c.label;
  if (c.half_period == 0) {
    EXPECT_GE(released, 20) << c.label;
    EXPECT_LE(released, 80) << c.label;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DfeMonitorHold,
    ::testing::Values(HoldCase{"random", 0, 12, false}, HoldCase{"alternating", 1, 1, true},
                      HoldCase{"square_8", 8, 8, true}, HoldCase{"square_100", 100, 1, true},
                      HoldCase{"constant", 100000, 4, true}, HoldCase{"square_8_no_lags", 8, 0, false}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace corvane
