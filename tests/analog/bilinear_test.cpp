#include "analog/bilinear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/analog/dpoly_util.h"
#include "tests/common/transfer_function.h"

namespace corvane {
namespace {

using Complex = std::complex<double>;

using testing_util::Eval_S;
using testing_util::Eval_Z;
using testing_util::Make;
using testing_util::Values;

// Owns the two inputs and two results of one transform.
struct Transform {
  Dpoly num_s{0, nullptr}, den_s{0, nullptr}, num_z{0, nullptr}, den_z{0, nullptr};
  Transform(const std::vector<double>& num, const std::vector<double>& den, double fs)
      : num_s(Make(num)), den_s(Make(den)) {
    Bilinear(num_s, den_s, fs, &num_z, &den_z);
  }
  ~Transform() {
    for (Dpoly* p : {&num_s, &den_s, &num_z, &den_z}) Free_Dpoly(p);
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
};

TEST(Bilinear, FirstOrderExamples) {
  {
    Transform t({1.0}, {1.0, 1.0}, 1.0);  // 1 / (s + 1)
    EXPECT_EQ(Values(t.num_z), (std::vector<double>{1.0 / 3.0, 1.0 / 3.0}));
    EXPECT_EQ(Values(t.den_z), (std::vector<double>{1.0, -1.0 / 3.0}));
  }
  {
    Transform t({1.0, 0.0}, {1.0, 1.0}, 1.0);  // s / (s + 1)
    EXPECT_EQ(Values(t.num_z), (std::vector<double>{2.0 / 3.0, -2.0 / 3.0}));
    EXPECT_EQ(Values(t.den_z), (std::vector<double>{1.0, -1.0 / 3.0}));
  }
  {
    Transform t({3.0}, {4.0}, 123.0);  // a constant
    EXPECT_EQ(Values(t.num_z), (std::vector<double>{0.75}));
    EXPECT_EQ(Values(t.den_z), (std::vector<double>{1.0}));
  }
}

TEST(Bilinear, LowerOrderNumeratorKeepsTheFullLength) {
  Transform t({1.0}, {1.0, 0.7, 0.2}, 2.5);
  ASSERT_EQ(t.num_z.poly_length, 3);
  ASSERT_EQ(t.den_z.poly_length, 3);
  EXPECT_EQ(t.den_z.coeffs[0], 1.0);
  // (1 + z^-1)^2 / g: proportional to [1, 2, 1], exactly (scaling by 2).
  EXPECT_EQ(t.num_z.coeffs[1], 2.0 * t.num_z.coeffs[0]);
  EXPECT_EQ(t.num_z.coeffs[2], t.num_z.coeffs[0]);
  // g = den_s(2 fs) = 25 + 3.5 + 0.2.
  EXPECT_EQ(t.num_z.coeffs[0], 1.0 / 28.7);
}

// With 2 fs = 1 and integer coefficients every step before the normalisation
// is exact integer arithmetic, so the results are exactly the integer
// polynomials sum c[k] (1 - z^-1)^(nd-k) (1 + z^-1)^k divided by den_s(1).
std::vector<std::int64_t> Binomial_Product(int minus_power, int plus_power) {
  std::vector<std::int64_t> p{1};
  auto times = [&p](std::int64_t sign) {
    std::vector<std::int64_t> q(p.size() + 1, 0);
    for (std::size_t i = 0; i < p.size(); ++i) {
      q[i] += p[i];
      q[i + 1] += sign * p[i];
    }
    p = q;
  };
  for (int r = 0; r < minus_power; ++r) times(-1);
  for (int r = 0; r < plus_power; ++r) times(+1);
  return p;
}

TEST(Bilinear, MatchesExactIntegerExpansionAtUnitTwoFs) {
  const std::vector<double> num = {3.0, -2.0, 0.0, 7.0};             // order 3
  const std::vector<double> den = {1.0, 5.0, 11.0, 13.0, 6.0, 2.0};  // order 5
  const int nd = 5;
  const int lag = nd - 3;
  std::vector<std::int64_t> num_int(nd + 1, 0), den_int(nd + 1, 0);
  std::int64_t g = 0;
  for (int k = 0; k <= nd; ++k) {
    const std::vector<std::int64_t> t = Binomial_Product(nd - k, k);
    for (int i = 0; i <= nd; ++i) {
      den_int[i] += static_cast<std::int64_t>(den[k]) * t[i];
      if (k >= lag) num_int[i] += static_cast<std::int64_t>(num[k - lag]) * t[i];
    }
    g += static_cast<std::int64_t>(den[k]);
  }
  ASSERT_EQ(den_int[0], g);
  Transform t(num, den, 0.5);
  ASSERT_EQ(t.num_z.poly_length, nd + 1);
  ASSERT_EQ(t.den_z.poly_length, nd + 1);
  for (int i = 0; i <= nd; ++i) {
    EXPECT_EQ(t.num_z.coeffs[i], static_cast<double>(num_int[i]) / static_cast<double>(g)) << i;
    EXPECT_EQ(t.den_z.coeffs[i], static_cast<double>(den_int[i]) / static_cast<double>(g)) << i;
  }
}

TEST(Bilinear, FrequencyResponseIsTheAnalogOneOnTheWarpedAxis) {
  // H_z(e^{j w T}) = H_s(j 2 fs tan(w T / 2)): both sides evaluated
  // directly, for random transfer functions of every order pair up to 7.
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> coeff(0.5, 2.0);
  for (int nd = 1; nd <= 7; ++nd) {
    for (int nn = 0; nn <= nd; ++nn) {
      const double fs = 1.0 + 3.0 * coeff(rng);
      std::vector<double> num(nn + 1), den(nd + 1);
      for (double& c : num) c = coeff(rng) * (rng() % 2 ? 1.0 : -1.0);
      for (double& c : den) c = coeff(rng);
      for (std::size_t k = 1; k < den.size(); ++k) den[k] *= std::pow(fs, static_cast<double>(k));
      Transform t(num, den, fs);
      ASSERT_EQ(t.num_z.poly_length, nd + 1);
      ASSERT_EQ(t.den_z.poly_length, nd + 1);
      EXPECT_EQ(t.den_z.coeffs[0], 1.0);
      const double frequencies[] = {0.0, 0.01, 0.3, 1.0, 2.0, 2.9};
      Complex h_s[6], h_z[6];
      double peak = 0.0;
      for (int f = 0; f < 6; ++f) {
        const Complex z = std::polar(1.0, frequencies[f]);
        h_z[f] = Eval_Z(t.num_z, z) / Eval_Z(t.den_z, z);
        const Complex s(0.0, 2.0 * fs * std::tan(frequencies[f] / 2.0));
        h_s[f] = Eval_S(num, s) / Eval_S(den, s);
        peak = std::max(peak, std::abs(h_s[f]));
      }
      // Relative 1e-10, with a floor of 1e-12 of the peak where the response
      // has rolled off towards the Nyquist frequency.
      for (int f = 0; f < 6; ++f) {
        EXPECT_LE(std::abs(h_z[f] - h_s[f]), 1e-10 * std::abs(h_s[f]) + 1e-12 * peak)
            << "nd " << nd << " nn " << nn << " wT " << frequencies[f];
      }
    }
  }
}

TEST(Bilinear, RepeatableAndResultsOfAnotherLengthAreRemade) {
  const std::vector<double> num = {0.2, 1.0, 3.0};
  const std::vector<double> den = {1.0, 2.0, 3.0, 4.0};
  Transform first(num, den, 3.0);
  Dpoly num_s = Make(num);
  Dpoly den_s = Make(den);
  Dpoly num_z = Make({9.0});                           // too short
  Dpoly den_z = Make({9.0, 9.0, 9.0, 9.0, 9.0, 9.0});  // too long
  Bilinear(num_s, den_s, 3.0, &num_z, &den_z);
  EXPECT_EQ(Values(num_z), Values(first.num_z));
  EXPECT_EQ(Values(den_z), Values(first.den_z));
  double* kept = num_z.coeffs;
  Bilinear(num_s, den_s, 3.0, &num_z, &den_z);  // right length: array kept
  EXPECT_EQ(num_z.coeffs, kept);
  EXPECT_EQ(Values(num_z), Values(first.num_z));
  EXPECT_EQ(Values(den_z), Values(first.den_z));
  for (Dpoly* p : {&num_s, &den_s, &num_z, &den_z}) Free_Dpoly(p);
}

TEST(Bilinear, OrderErrorsReportAndLeaveResultsAlone) {
  struct Case {
    std::vector<double> num, den;
    const char* message;
  };
  const Case cases[] = {
      {{}, {1.0, 1.0}, "Bilinear: order of num_s must be >= 0\n"},
      {{1.0, 2.0, 3.0}, {1.0, 1.0}, "Bilinear: order of num_s must be <= order of den_s\n"},
      {{1.0}, {}, "Bilinear: order of num_s must be <= order of den_s\n"},
  };
  for (const Case& c : cases) {
    Dpoly num_s = Make(c.num);
    Dpoly den_s = Make(c.den);
    Dpoly num_z = Make({4.0, 5.0});
    Dpoly den_z = Make({6.0});
    double* num_array = num_z.coeffs;
    double* den_array = den_z.coeffs;
    testing::internal::CaptureStdout();
    Bilinear(num_s, den_s, 1.0, &num_z, &den_z);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(num_z.coeffs, num_array);
    EXPECT_EQ(den_z.coeffs, den_array);
    EXPECT_EQ(Values(num_z), (std::vector<double>{4.0, 5.0}));
    EXPECT_EQ(Values(den_z), (std::vector<double>{6.0}));
    for (Dpoly* p : {&num_s, &den_s, &num_z, &den_z}) Free_Dpoly(p);
  }
}

TEST(Bilinear, NormalUsePrintsNothing) {
  testing::internal::CaptureStdout();
  { Transform t({1.0, 2.0}, {1.0, 3.0, 2.0}, 10.0); }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace corvane
