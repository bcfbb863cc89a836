#include "blocks/pole_residue_filter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <vector>

#include "tests/blocks/block_test_util.h"

namespace corvane {
namespace {

using testing_util::Bits;
using testing_util::Bitwise_Equal;
using testing_util::Test_Signal;

// A pole-residue model for the tests: poles and residues per output.
struct Model {
  double sample_interval;
  std::vector<std::vector<Complex>> poles;
  std::vector<std::vector<Complex>> residues;
  std::vector<double> gains;

  PoleResidueFilter Build() const {
    std::vector<const Complex*> p, r;
    for (std::size_t o = 0; o < poles.size(); ++o) {
      p.push_back(poles[o].data());
      r.push_back(residues[o].data());
    }
    return New_PoleResidueFilter(sample_interval, static_cast<int>(poles.empty() ? 0 : poles[0].size()),
                                 static_cast<int>(poles.size()), p.data(), r.data(), gains.data());
  }
};

// Step response from the closed form: Re sum_p g r (1 - exp(p (k + 1/2) T)).
std::vector<double> Closed_Form_Step(const Model& m, std::size_t o, int n) {
  std::vector<double> y(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    std::complex<double> sum = 0.0;
    for (std::size_t j = 0; j < m.poles[o].size(); ++j) {
      const std::complex<double> p(m.poles[o][j].re, m.poles[o][j].im);
      const std::complex<double> r(m.residues[o][j].re, m.residues[o][j].im);
      sum += m.gains[o] * r * (1.0 - std::exp(p * ((k + 0.5) * m.sample_interval)));
    }
    y[static_cast<std::size_t>(k)] = sum.real();
  }
  return y;
}

// The run recursion written over whole arrays, the output chosen per sample:
// y(k) = b[0] x(k), then y(k) = (b[j] x(k-j) + f[j-1] y(k-j)) + y(k) for j = m-1 .. 1.
std::vector<double> Reference_Run(const PoleResidueFilter& f, const std::vector<double>& x,
                                  const std::vector<int>& output_of_sample) {
  const int m = f.num_coeffs;
  std::vector<double> y(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double* b = f.numerators[output_of_sample[k]];
    const double* fb = f.feedback[output_of_sample[k]];
    double acc = b[0] * x[k];
    for (int j = m - 1; j > 0; --j) {
      const std::size_t d = static_cast<std::size_t>(j);
      acc = (b[j] * (k >= d ? x[k - d] : 0.0) + fb[j - 1] * (k >= d ? y[k - d] : 0.0)) + acc;
    }
    y[k] = acc;
  }
  return y;
}

const double kLn2 = std::log(2.0);

TEST(PoleResidueFilter, OneRealPoleGivesTheHalvingStep) {
  // p = -2 ln 2 /s, r = 1, T = 1 s: e_half = 1/2, e_full = 1/4.
  const Model m{1.0, {{{-2.0 * kLn2, 0.0}}}, {{{1.0, 0.0}}}, {1.0}};
  PoleResidueFilter f = m.Build();
  ASSERT_EQ(f.num_coeffs, 2);
  EXPECT_NEAR(f.numerators[0][0], 0.5, 1e-16);
  EXPECT_NEAR(f.numerators[0][1], 0.25, 1e-16);
  EXPECT_NEAR(f.feedback[0][0], 0.25, 1e-16);
  const double step[4] = {1, 1, 1, 1};
  double y[4];
  Run_PoleResidueFilter(step, 4, f, 0, 0, y);
  const double expected[4] = {0.5, 0.875, 0.96875, 0.9921875};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(y[k], expected[k], 1e-15) << "sample " << k;
  Free_PoleResidueFilter(f);
}

// Output 0: a real pole and two conjugate pairs; output 1: one pair, gain 0.5.
const Model kRealModel{
    2.0e-11,
    {{{-3.0e9, 0.0}, {-8.0e9, 2.0e10}, {-8.0e9, -2.0e10}, {-2.5e10, 5.0e9}, {-2.5e10, -5.0e9}},
     {{-1.0e10, 4.0e10}, {-1.0e10, -4.0e10}, {-6.0e9, 0.0}, {-6.0e9, 0.0}, {-6.0e9, 0.0}}},
    {{{3.0e9, 0.0}, {4.0e9, -1.5e9}, {4.0e9, 1.5e9}, {-2.0e9, 7.0e9}, {-2.0e9, -7.0e9}},
     {{1.0e10, 2.0e9}, {1.0e10, -2.0e9}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}},
    {0.8, 0.5}};

TEST(PoleResidueFilter, ConjugatePairsReproduceTheSampledStepResponse) {
  PoleResidueFilter f = kRealModel.Build();
  const int n = 400;
  const std::vector<double> step(n, 1.0);
  for (int o = 0; o < 2; ++o) {
    std::vector<double> y(n);
    Run_PoleResidueFilter(step.data(), n, f, o, 1, y.data());
    const std::vector<double> expected = Closed_Form_Step(kRealModel, static_cast<std::size_t>(o), n);
    double scale = 0.0;
    for (double v : expected) scale = std::fmax(scale, std::fabs(v));
    for (int k = 0; k < n; ++k)
      ASSERT_NEAR(y[k], expected[k], 1e-12 * scale) << "output " << o << " sample " << k;
  }
  Free_PoleResidueFilter(f);
}

// Construction written per coefficient: with s = (s0, s1) a two-term factor,
// (a * s)[k] = (0 + a[k-1] s1) + a[k] s0 (a[k] s0 alone at k = 0), as the
// ascending convolution loops accumulate it; num <- num * sd + den * sn.
std::vector<std::vector<double>> Reference_Coefficients(const Model& m, std::size_t o) {
  auto mul = [](Complex a, Complex b) {
    return Complex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
  };
  auto add = [](Complex a, Complex b) { return Complex{a.re + b.re, a.im + b.im}; };
  auto times_factor = [&](const std::vector<Complex>& a, const Complex s[2]) {
    std::vector<Complex> c(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      c[k] = k == 0 ? add({0.0, 0.0}, mul(a[0], s[0]))
                    : add(add({0.0, 0.0}, mul(a[k - 1], s[1])), mul(a[k], s[0]));
    }
    return c;
  };
  const std::size_t n = m.poles[o].size();
  std::vector<Complex> num(n + 1, Complex{0.0, 0.0}), den(n + 1, Complex{0.0, 0.0});
  den[0] = {1.0, 0.0};
  const double t = m.sample_interval;
  for (std::size_t j = 0; j < n; ++j) {
    const Complex p = m.poles[o][j];
    const Complex r = mul(m.residues[o][j], {m.gains[o], 0.0});
    const Complex q = mul(p, {-t, 0.0});
    // q / (-2, 0) and q / (-1, 0) by the textbook quotient, d = 4 and 1.
    const Complex half = {(q.re * -2.0 + q.im * 0.0) / 4.0, (q.im * -2.0 - q.re * 0.0) / 4.0};
    const Complex full = {(q.re * -1.0 + q.im * 0.0) / 1.0, (q.im * -1.0 - q.re * 0.0) / 1.0};
    const Complex e_half = {std::exp(half.re) * std::cos(half.im), std::exp(half.re) * std::sin(half.im)};
    const Complex e_full = {std::exp(full.re) * std::cos(full.im), std::exp(full.re) * std::sin(full.im)};
    const Complex sn[2] = {mul(r, {1.0 - e_half.re, 0.0 - e_half.im}),
                           mul(r, {e_half.re - e_full.re, e_half.im - e_full.im})};
    const Complex sd[2] = {{1.0, 0.0}, mul({-1.0, 0.0}, e_full)};
    const std::vector<Complex> num_sd = times_factor(num, sd);
    const std::vector<Complex> den_sn = times_factor(den, sn);
    den = times_factor(den, sd);
    for (std::size_t k = 0; k <= n; ++k) num[k] = add(num_sd[k], den_sn[k]);
  }
  std::vector<double> b(n + 1), fb(n);
  for (std::size_t k = 0; k <= n; ++k) b[k] = num[k].re;
  for (std::size_t k = 1; k <= n; ++k) fb[k - 1] = -den[k].re;
  return {b, fb};
}

TEST(PoleResidueFilter, CoefficientsFollowTheAccumulationBitForBit) {
  PoleResidueFilter f = kRealModel.Build();
  for (std::size_t o = 0; o < 2; ++o) {
    const std::vector<std::vector<double>> ref = Reference_Coefficients(kRealModel, o);
    EXPECT_TRUE(Bitwise_Equal("pole_residue_numerator", ref[0],
                              std::vector<double>(f.numerators[o], f.numerators[o] + f.num_coeffs)))
        << "output " << o;
    EXPECT_TRUE(Bitwise_Equal("pole_residue_feedback", ref[1],
                              std::vector<double>(f.feedback[o], f.feedback[o] + f.num_coeffs - 1)))
        << "output " << o;
  }
  Free_PoleResidueFilter(f);
}

TEST(PoleResidueFilter, RunFollowsTheRecursionAndSharesHistoryAcrossOutputs) {
  // Output 0 for 150 samples, then output 1 with reset 0: the second run
  // continues from the inputs and outputs the first one left.
  PoleResidueFilter f = kRealModel.Build();
  const std::vector<double> x = Test_Signal(300, 71);
  std::vector<int> which(300, 0);
  for (std::size_t k = 150; k < 300; ++k) which[k] = 1;
  std::vector<double> y(300);
  Run_PoleResidueFilter(x.data(), 150, f, 0, 0, y.data());
  Run_PoleResidueFilter(x.data() + 150, 150, f, 1, 0, y.data() + 150);
  EXPECT_TRUE(Bitwise_Equal("pole_residue_switch", Reference_Run(f, x, which), y));
  Free_PoleResidueFilter(f);
}

TEST(PoleResidueFilter, SelectorOutsideTheOutputsRunsOutputZero) {
  const std::vector<double> x = Test_Signal(200, 72);
  PoleResidueFilter f = kRealModel.Build();
  std::vector<double> expected(200);
  Run_PoleResidueFilter(x.data(), 200, f, 0, 1, expected.data());
  for (int selector : {2, 3, 1000, -1, -1000}) {
    std::vector<double> y(200);
    Run_PoleResidueFilter(x.data(), 200, f, selector, 1, y.data());
    EXPECT_TRUE(Bitwise_Equal("pole_residue_selector", expected, y)) << "selector " << selector;
  }
  Free_PoleResidueFilter(f);
}

TEST(PoleResidueFilter, ResetClearsTheHistoryBeforeTheBlockToo) {
  const std::vector<double> first = Test_Signal(200, 73);
  const std::vector<double> second = Test_Signal(200, 74);
  PoleResidueFilter f = kRealModel.Build();
  std::vector<double> fresh(200), y(200);
  Run_PoleResidueFilter(second.data(), 200, f, 0, 0, fresh.data());  // from construction
  Run_PoleResidueFilter(first.data(), 200, f, 0, 0, y.data());       // leaves a history behind
  Run_PoleResidueFilter(second.data(), 200, f, 0, 1, y.data());
  EXPECT_TRUE(Bitwise_Equal("pole_residue_reset_before", fresh, y));
  // ...and after it, also for an empty block.
  Run_PoleResidueFilter(first.data(), 200, f, 0, 0, y.data());
  Run_PoleResidueFilter(first.data(), 0, f, 0, 1, y.data());
  Run_PoleResidueFilter(second.data(), 200, f, 0, 0, y.data());
  EXPECT_TRUE(Bitwise_Equal("pole_residue_reset_after_empty", fresh, y));
  Free_PoleResidueFilter(f);
}

TEST(PoleResidueFilter, NoOutputsCopiesTheInput) {
  for (int outputs : {0, -3}) {
    PoleResidueFilter f = New_PoleResidueFilter(1.0, 2, outputs, nullptr, nullptr, nullptr);
    EXPECT_EQ(f.num_outputs, 0);
    const std::vector<double> x = Test_Signal(50, 75);
    std::vector<double> y(51, -1.0);
    Run_PoleResidueFilter(x.data(), 50, f, 0, 1, y.data());
    EXPECT_TRUE(Bitwise_Equal("pole_residue_pass", x, std::vector<double>(y.begin(), y.begin() + 50)));
    EXPECT_EQ(y[50], -1.0);
    std::vector<double> in_place = x;
    Run_PoleResidueFilter(in_place.data(), 50, f, 3, 0, in_place.data());
    EXPECT_TRUE(Bitwise_Equal("pole_residue_pass_in_place", x, in_place));
    Free_PoleResidueFilter(f);
  }
}

TEST(PoleResidueFilter, OutputsWithoutPolesGiveZeros) {
  const Complex* none[1] = {nullptr};
  const double gain[1] = {1.0};
  for (int poles : {0, -2}) {
    PoleResidueFilter f = New_PoleResidueFilter(1.0, poles, 1, none, none, gain);
    EXPECT_EQ(f.num_coeffs, 1);
    const std::vector<double> x = Test_Signal(20, 76);
    std::vector<double> y(20, -1.0);
    Run_PoleResidueFilter(x.data(), 20, f, 0, 0, y.data());
    for (double v : y) EXPECT_EQ(v, 0.0);
    Free_PoleResidueFilter(f);
  }
}

TEST(PoleResidueFilterDeathTest, PoleCountThatCannotBeSizedIsAnAllocationFailure) {
  const Complex* none[1] = {nullptr};
  const double gain[1] = {1.0};
  EXPECT_EXIT(New_PoleResidueFilter(1.0, INT_MAX, 1, none, none, gain), ::testing::ExitedWithCode(1),
              "allocation failure in New_PoleResidueFilter\\(\\)");
}

}  // namespace
}  // namespace corvane
