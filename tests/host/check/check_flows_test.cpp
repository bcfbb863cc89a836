// The measurements behind flows_agree and ignore_bits, against closed forms.
#include "host/check/check_flows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane::amisim {
namespace {

// A periodic signal plus a decaying start-up term A r^n: the transient ends
// after the last sample n with A r^n (1 - r^P) > level x peak.
TEST(TransientBits, EndsWhereTheDecayFallsBelowTheLevel) {
  const int spb = 8;
  const long period_bits = 5;
  const long period = period_bits * spb;
  const double a = 0.3;
  const double r = 0.9;
  const long n = 200 * spb;
  std::vector<double> y(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    y[static_cast<std::size_t>(i)] =
        std::sin(2.0 * M_PI * static_cast<double>(i % period) / static_cast<double>(period)) +
        a * std::pow(r, static_cast<double>(i));
  }
  const double level = 1e-6;
  // The peak of the last period is 1 (the decay has long gone): the last
  // sample above the level solves a r^i (1 - r^P) = 1e-6.
  const double last = std::floor(std::log(level / (a * (1.0 - std::pow(r, period)))) / std::log(r));
  EXPECT_EQ(Transient_Bits(y, spb, period_bits, level), static_cast<long>(last) / spb + 1);
  // Settled from the start, and never settled.
  std::vector<double> flat(y.size(), 0.25);
  EXPECT_EQ(Transient_Bits(flat, spb, period_bits, level), 0);
  std::vector<double> drift(y.size());
  for (std::size_t i = 0; i < drift.size(); ++i) drift[i] = 1e-3 * static_cast<double>(i);
  EXPECT_EQ(Transient_Bits(drift, spb, period_bits, level), -1);
}

// A smooth pulse sampled at k and at k + 0.5: the best offset is half a
// sample, and there the difference is the interpolation error only.
TEST(MatchPulses, FindsAHalfSampleOffset) {
  auto pulse = [](double t) { return std::exp(-0.5 * std::pow((t - 40.0) / 6.0, 2)); };
  std::vector<double> measured(100);
  std::vector<double> statistical(100);
  for (std::size_t k = 0; k < 100; ++k) {
    measured[k] = pulse(static_cast<double>(k));
    statistical[k] = pulse(static_cast<double>(k) - 0.5);  // half a sample later
  }
  const Flow_Match m = Match_Pulses(measured, statistical, 100);
  EXPECT_DOUBLE_EQ(m.offset, 0.5);
  // Linear interpolation at the midpoint errs by at most max|p''| / 8 = 1 / (8 x 36).
  EXPECT_LT(m.difference, 1.0 / 288.0);
  EXPECT_GT(m.unaligned, 0.04);  // |p'| peaks at exp(-1/2) / 6 = 0.101 per sample
  const Flow_Match same = Match_Pulses(measured, measured, 100);
  EXPECT_EQ(same.offset, 0.0);
  EXPECT_EQ(same.difference, 0.0);
}

// A clock whose phase starts 0.45 UI off and closes in by a factor r per
// bit, dithering by 1/64 UI after: locked one past the last bit more than
// 0.1 UI off, 0.45 r^k > 0.1 (plus the dither), counted in the bit the
// clock falls in. The phase wraps across the bit boundary on the way, which
// the circular mean must take.
TEST(ClockLockBits, EndsWhereThePhaseComesWithinTheTolerance) {
  const double t = 100e-12;
  const double r = 0.98;
  std::vector<double> clocks;
  long expected = 0;
  for (long k = 0; k < 2000; ++k) {
    const double dither = (k % 2 == 0 ? 1.0 : -1.0) / 64.0;
    const double offset = 0.45 * std::pow(r, static_cast<double>(k)) + dither;
    const double at = static_cast<double>(k) + 0.98 + offset;  // [UI]; final phase 0.98, wrapping past 1
    if (std::fabs(offset) > 0.1) expected = static_cast<long>(std::floor(at)) + 1;
    clocks.push_back(at * t);
  }
  EXPECT_EQ(Clock_Lock_Bits(clocks, t, 0.1), expected);
  EXPECT_GT(expected, 50);
  // Never locked: the phase walks all along.
  std::vector<double> walking;
  for (long k = 0; k < 2000; ++k) walking.push_back((static_cast<double>(k) * 1.01 + 0.5) * t);
  EXPECT_EQ(Clock_Lock_Bits(walking, t, 0.1), -1);
}

}  // namespace
}  // namespace corvane::amisim
