// The combined distribution against sums of Gaussians with exact tails.
#include "host/com/com_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace corvane::amisim::com {
namespace {

double Phi(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }

// P(sum a_k h_k + G < y) by enumerating every symbol pattern.
double Exact_Lower(const std::vector<double>& h, int levels, double sigma, double y) {
  std::vector<double> sums = {0.0};
  for (double c : h) {
    std::vector<double> next;
    for (double s : sums)
      for (int l = 0; l < levels; ++l) next.push_back(s + c * (2.0 * l / (levels - 1) - 1.0));
    sums = next;
  }
  double p = 0.0;
  for (double s : sums) p += Phi((y - s) / sigma);
  return p / static_cast<double>(sums.size());
}

double Exact_A_ni(const std::vector<double>& h, int levels, double sigma, double der) {
  double lo = -10.0, hi = 0.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (Exact_Lower(h, levels, sigma, mid) > der ? hi : lo) = mid;
  }
  return -0.5 * (lo + hi);
}

TEST(ComNoise, AmplitudeAtTheErrorRatioMatchesTheExactMixture) {
  struct Case {
    std::vector<double> cursors;
    int levels;
    double sigma, der;
  };
  const double a_s = 0.05;
  const Case cases[] = {
      {{}, 2, 0.004, 1e-12},                        // Gaussian alone: 7.034 sigma
      {{0.012}, 2, 0.003, 1e-5},                    // one NRZ cursor
      {{0.012}, 4, 0.003, 1e-4},                    // one PAM4 cursor: four shifted Gaussians
      {{0.010, -0.0061, 0.0033}, 2, 0.002, 1e-12},  // three cursors off the grid
      {{0.009, 0.004}, 4, 0.0015, 1e-6},
  };
  for (const Case& c : cases) {
    const Distribution d = Combined_Distribution(c.cursors, c.levels, c.sigma * c.sigma, a_s, c.der);
    const double want = Exact_A_ni(c.cursors, c.levels, c.sigma, c.der);
    // The grid (a_s / 2000) moves each cursor's shape by at most a bin.
    EXPECT_NEAR(d.a_ni, want,
                1.5 * a_s / 2000.0 * static_cast<double>(std::max<std::size_t>(1, c.cursors.size())))
        << c.cursors.size() << " cursors, L " << c.levels;
  }
  const Distribution g = Combined_Distribution({}, 2, 1e-6, a_s, 1e-12);
  EXPECT_NEAR(g.a_ni / 1e-3, 7.0344838, 1e-5);  // Q^-1(1e-12)
}

TEST(ComNoise, SmallCursorsJoinTheGaussianWithTheirVariance) {
  // 400 cursors of 1e-6 V (below 2 bins of 2.5e-5 V): sigma_G^2 grows by
  // 400 (1e-6)^2 sigma_X^2, exactly.
  const std::vector<double> tiny(400, 1e-6);
  const Distribution d = Combined_Distribution(tiny, 4, 1e-8, 0.05, 1e-5);
  EXPECT_NEAR(d.sigma_g * d.sigma_g, 1e-8 + 400 * 1e-12 * 5.0 / 9.0, 1e-20);
  EXPECT_EQ(d.x.size(), 1u);
}

TEST(ComNoise, DistributionIsADensity) {
  const Distribution d = Combined_Distribution({0.01, 0.004, -0.002}, 4, 1e-6, 0.04, 1e-6);
  double sum = 0.0;
  for (double p : d.x) sum += p;
  EXPECT_NEAR(sum, 1.0, 1e-12);
  EXPECT_NEAR(d.Lower(0.0), 0.5, 1e-12);  // symmetric
  EXPECT_NEAR(d.Lower(1.0), 1.0, 1e-12);
  // The density integrates to the CDF's rise over [-0.03, 0.03].
  double area = 0.0;
  const double step = 1e-5;
  for (double y = -0.03; y < 0.03; y += step) area += Density_At(d, y + step / 2) * step;
  EXPECT_NEAR(area, d.Lower(0.03) - d.Lower(-0.03), 1e-6);
}

}  // namespace
}  // namespace corvane::amisim::com
