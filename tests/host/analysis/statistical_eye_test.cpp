#include "host/analysis/statistical_eye.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "host/analysis/pulse.h"
#include "host/channels/channel.h"

namespace corvane::amisim {
namespace {

double Q(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

// Inverse of Q by bisection.
double Q_Inverse(double p) {
  double lo = -40.0;
  double hi = 40.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (Q(mid) > p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// Root of f (decreasing) on [lo, hi] by bisection.
template <class F>
double Root(F f, double lo, double hi) {
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (f(mid) > 0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

constexpr int kSpb = 16;
constexpr double kUi = 100e-12;

// Pulses made of whole unit intervals of constant value: cursor k (from the
// main one) holds values[k] over the samples of UI k; the main UI's middle
// sample is the peak (its neighbours a hair lower), so the window centres on it.
std::vector<double> Staircase(const std::vector<double>& values, int lead_ui = 3) {
  std::vector<double> p(static_cast<std::size_t>((lead_ui + values.size() + 3) * kSpb), 0.0);
  for (std::size_t k = 0; k < values.size(); ++k) {
    for (int s = 0; s < kSpb; ++s) {
      p[(lead_ui + k) * kSpb + static_cast<std::size_t>(s)] =
          values[k] * (k == 0 && s != kSpb / 2 ? 0.999 : 1.0);
    }
  }
  return p;
}

// The contour column at the best phase, which must be the staircase's peak
// sample.
std::size_t Best_Column(const StatEyeResult& r, int lead_ui = 3) {
  EXPECT_DOUBLE_EQ(r.phase_origin + r.best_phase_ui * kSpb, lead_ui * kSpb + kSpb / 2);
  for (std::size_t i = 0; i < r.contour_phase_ui.size(); ++i) {
    if (std::fabs(r.contour_phase_ui[i] - r.best_phase_ui) < 1e-12) return i;
  }
  ADD_FAILURE() << "no contour column at the best phase";
  return 0;
}

double Contour(const StatEyeResult& r, std::size_t phase, std::size_t threshold) {
  return r.contour_ber[phase * r.contour_threshold.size() + threshold];
}

TEST(StatisticalEye, OneCursorWithNoiseIsTheGaussianTail) {
  const double a = 0.41373;  // main cursor [V], not a whole number of bins
  const double sigma = 0.021;
  StatEyeOptions o;
  o.noise_rms = sigma;
  const StatEyeResult r = Analyse_Statistical_Eye(Staircase({a}), {}, kSpb, kUi, o);
  const std::size_t best = Best_Column(r);
  EXPECT_DOUBLE_EQ(r.main_cursor, a);
  // BER(v) = 1/2 [Q((a/2 - v)/sigma) + Q((a/2 + v)/sigma)] at every threshold
  // down to 1e-20 (the tails of the threshold grid lie far below).
  int checked = 0;
  for (std::size_t t = 0; t < r.contour_threshold.size(); ++t) {
    const double v = r.contour_threshold[t];
    const double want = 0.5 * (Q((0.5 * a - v) / sigma) + Q((0.5 * a + v) / sigma));
    if (want < 1e-20) continue;
    EXPECT_NEAR(Contour(r, best, t), want, 0.03 * want) << v;
    ++checked;
  }
  EXPECT_GT(checked, 50);
  const double v_star =
      Root([&](double v) { return 1e-12 - 0.5 * (Q((0.5 * a - v) / sigma) + Q((0.5 * a + v) / sigma)); }, 0.0,
           0.5 * a);
  EXPECT_NEAR(r.eye_height_ber, 2.0 * v_star, 0.05 * r.voltage_step);
  EXPECT_NEAR(r.com_db, 20.0 * std::log10(0.5 * a / (sigma * Q_Inverse(1e-12))), 0.01);
}

}  // namespace
}  // namespace corvane::amisim
