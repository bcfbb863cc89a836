#include "host/analysis/pulse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane::amisim {
namespace {

constexpr int kSpb = 8;
constexpr double kDt = 1e-12;

// Impulse response [V/s] of discrete taps: taps[k] at sample k (V per sample).
std::vector<double> ImpulseOf(const std::vector<double>& taps) {
  std::vector<double> h(taps);
  for (double& v : h) v /= kDt;
  return h;
}

TEST(Pulse, IsTheImpulseSummedOverOneBit) {
  std::vector<double> h(50);
  for (std::size_t k = 0; k < h.size(); ++k)
    h[k] = std::sin(0.3 * static_cast<double>(k)) * std::exp(-0.05 * static_cast<double>(k)) / kDt;
  const std::vector<double> p = Pulse_From_Impulse(h, kDt, kSpb);
  ASSERT_EQ(p.size(), h.size() + kSpb - 1);
  for (int k = 0; k < static_cast<int>(p.size()); ++k) {
    double direct = 0.0;
    for (int j = 0; j < kSpb; ++j) {
      if (k - j >= 0 && k - j < static_cast<int>(h.size()))
        direct += h[static_cast<std::size_t>(k - j)] * kDt;
    }
    EXPECT_NEAR(p[static_cast<std::size_t>(k)], direct, 1e-12) << k;
  }
}

TEST(Pulse, IdealChannelGivesAFullOpenEyeOfOneBit) {
  std::vector<double> taps(40, 0.0);
  taps[5] = 0.8;
  const PulseMetrics m = Analyse_Pulse(Pulse_From_Impulse(ImpulseOf(taps), kDt, kSpb), kSpb);
  EXPECT_DOUBLE_EQ(m.main_cursor, 0.8);
  EXPECT_EQ(m.main_index, 5);  // the first sample of the flat top
  EXPECT_EQ(m.pre_isi, 0.0);
  EXPECT_EQ(m.post_isi, 0.0);
  EXPECT_DOUBLE_EQ(m.eye_height, 0.8);
  // Open for the eight phases of the bit and half a sample beyond each end.
  EXPECT_DOUBLE_EQ(m.eye_width, kSpb);
}

TEST(Pulse, CursorsAndPeakDistortionFollowTheTaps) {
  // A pulse with main cursor 1, one pre-cursor -0.1 and post-cursors 0.3, -0.05
  // (bit-spaced discrete taps): EH = 1 - 0.1 - 0.3 - 0.05 at every phase of the bit.
  std::vector<double> taps(60, 0.0);
  taps[10] = -0.1;
  taps[10 + kSpb] = 1.0;
  taps[10 + 2 * kSpb] = 0.3;
  taps[10 + 3 * kSpb] = -0.05;
  const PulseMetrics m = Analyse_Pulse(Pulse_From_Impulse(ImpulseOf(taps), kDt, kSpb), kSpb);
  EXPECT_NEAR(m.main_cursor, 1.0, 1e-15);
  ASSERT_GE(m.pre_cursors.size(), 1u);
  EXPECT_NEAR(m.pre_cursors[0], -0.1, 1e-15);
  ASSERT_GE(m.post_cursors.size(), 2u);
  EXPECT_NEAR(m.post_cursors[0], 0.3, 1e-15);
  EXPECT_NEAR(m.post_cursors[1], -0.05, 1e-15);
  EXPECT_NEAR(m.pre_isi, 0.1, 1e-15);
  EXPECT_NEAR(m.post_isi, 0.35, 1e-15);
  EXPECT_NEAR(m.eye_height, 0.55, 1e-15);
}

TEST(Pulse, ClosedEyeHasNegativeHeightAndNoWidth) {
  std::vector<double> taps(60, 0.0);
  taps[10] = 1.0;
  taps[10 + kSpb] = 0.7;
  taps[10 + 2 * kSpb] = 0.6;
  const PulseMetrics m = Analyse_Pulse(Pulse_From_Impulse(ImpulseOf(taps), kDt, kSpb), kSpb);
  EXPECT_NEAR(m.eye_height, -0.3, 1e-15);
  EXPECT_EQ(m.eye_width, 0.0);
}

TEST(OpenSpan, InterpolatesTheZeroCrossingsAtBothEnds) {
  // A triangle 4 - |i - 5|: open from i = 1 to 9, exact zeros at 1 and 9.
  std::vector<double> tri;
  for (int i = 0; i < 11; ++i) tri.push_back(4.0 - std::fabs(i - 5.0));
  EXPECT_DOUBLE_EQ(Open_Span(tri, 5), 8.0);
  // Shifted down by 0.5: crossings at 1.5 and 8.5.
  for (double& v : tri) v -= 0.5;
  EXPECT_DOUBLE_EQ(Open_Span(tri, 5), 7.0);
  EXPECT_EQ(Open_Span(tri, 0), 0.0);   // closed there
  EXPECT_EQ(Open_Span(tri, 99), 0.0);  // outside
}

}  // namespace
}  // namespace corvane::amisim
