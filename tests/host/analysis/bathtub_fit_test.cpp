#include "host/analysis/bathtub_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace corvane::amisim {
namespace {

double Q(double x) { return 0.5 * std::erfc(x / std::numbers::sqrt2); }

TEST(InverseQ, InvertsTheGaussianTailOverItsRange) {
  for (const double p : {1e-300, 1e-100, 1e-15, 1e-12, 3e-7, 1e-3, 0.1, 0.3, 0.5, 0.7, 0.99}) {
    EXPECT_NEAR(Q(Inverse_Q(p)) / p, 1.0, 1e-12) << p;
  }
  EXPECT_NEAR(Inverse_Q(0.5), 0.0, 1e-14);
  EXPECT_NEAR(Inverse_Q(Q(7.034)), 7.034, 1e-12);  // about 1e-12
}

// Gaussian-plus-dual-Dirac jitter on each crossing of an eye of random NRZ
// data, crossings at 0 and `span` [ps]:
//   BER(t) = 1/4 [Q((t - dj/2)/s) + Q((t + dj/2)/s)]     (left)
//          + 1/4 [Q((span - t - dj/2)/s') + Q((span - t + dj/2)/s')]   (right)
// sampled every `step` ps; the fit over a low band lands on the exact width
// at 1e-12 (bisection on the closed form), with or without rho searched.
struct Tails {
  double sigma_left;  // [ps]
  double dj_left;     // [ps]
  double sigma_right;
  double dj_right;
  double step;  // [ps]
  double lo, hi;
  double within;  // [ps]
};

double Left(double t, double s, double dj) { return 0.25 * (Q((t - dj / 2) / s) + Q((t + dj / 2) / s)); }

TEST(BathtubFit, GaussianPlusDualDiracTailsExtrapolateToTheirClosedForm) {
  const double span = 100.0;
  const Tails cases[] = {
      {2.0, 10.0, 2.0, 10.0, 1.0, 1e-9, 1e-4, 0.02},   // many points, rho searched
      {3.0, 0.0, 1.5, 20.0, 1.0, 1e-9, 1e-4, 0.02},    // unlike sides
      {6.0, 10.0, 5.0, 6.0, 6.25, 1e-8, 1e-3, 0.05},   // the time domain's column step
      {6.0, 12.0, 6.0, 12.0, 6.25, 1e-7, 1e-3, 0.05},  // two points a side: rho 1/4
  };
  for (const Tails& c : cases) {
    std::vector<double> t;
    std::vector<double> ber;
    for (double x = -30.0; x <= span + 30.0; x += c.step) {
      t.push_back(x);
      ber.push_back(Left(x, c.sigma_left, c.dj_left) + Left(span - x, c.sigma_right, c.dj_right));
    }
    // The exact crossings of 1e-12 (each side alone: the other adds < 1e-40 there).
    auto crossing = [](double s, double dj) {
      double a = 0.0, b = 100.0;
      for (int k = 0; k < 200; ++k) {
        const double m = 0.5 * (a + b);
        (Left(m, s, dj) > 1e-12 ? a : b) = m;
      }
      return 0.5 * (a + b);
    };
    const double exact = span - crossing(c.sigma_left, c.dj_left) - crossing(c.sigma_right, c.dj_right);
    const BathtubFit fit = Fit_Bathtub(t, ber, c.lo, c.hi);
    ASSERT_TRUE(fit.ok()) << c.step << ", sigma " << c.sigma_left;
    EXPECT_NEAR(fit.Width_At(1e-12), exact, c.within)
        << "sigma " << c.sigma_left << "/" << c.sigma_right << ", step " << c.step << ": left "
        << fit.left.points << " points, rho " << fit.left.rho << "; right " << fit.right.points << ", rho "
        << fit.right.rho;
    EXPECT_NEAR(fit.left.sigma, c.sigma_left, 0.02 * c.sigma_left);
    EXPECT_NEAR(fit.right.sigma, c.sigma_right, 0.02 * c.sigma_right);
  }
}

// Too few points in the band on a side: no fit, width 0.
TEST(BathtubFit, TooFewPointsGiveNoWidth) {
  const std::vector<double> t = {0.0, 1.0, 2.0, 3.0, 4.0};
  const BathtubFit fit = Fit_Bathtub(t, {0.5, 1e-3, 0.0, 1e-5, 0.5}, 1e-9, 1e-2);
  EXPECT_FALSE(fit.ok());
  EXPECT_EQ(fit.Width_At(1e-12), 0.0);
}

}  // namespace
}  // namespace corvane::amisim
