#include "blocks/complex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "tests/blocks/block_test_util.h"

namespace corvane {
namespace {

using testing_util::Bits;

void Expect_Same(Complex expected, Complex actual, const char* what) {
  EXPECT_EQ(Bits(expected.re), Bits(actual.re)) << what << ": re " << actual.re << " vs " << expected.re;
  EXPECT_EQ(Bits(expected.im), Bits(actual.im)) << what << ": im " << actual.im << " vs " << expected.im;
}

TEST(Complex, ScalarArithmetic) {
  Expect_Same({-5, 10}, Mul_Complex(Make_Complex(1, 2), Make_Complex(3, 4)), "mul");
  Expect_Same({1, 2}, Div_Complex(Make_Complex(-5, 10), Make_Complex(3, 4)), "div");
  Expect_Same({4, 6}, Add_Complex(Make_Complex(1, 2), Make_Complex(3, 4)), "add");
  Expect_Same({-2, -2}, Sub_Complex(Make_Complex(1, 2), Make_Complex(3, 4)), "sub");
  EXPECT_EQ(Abs_Complex(3, 4), 5.0);
  const Complex e = Exp_Complex(Make_Complex(0, std::numbers::pi));
  EXPECT_EQ(e.re, -1.0);
  EXPECT_NEAR(e.im, 1.2246467991473532e-16, 1e-30);
  const Complex g = Exp_Complex(Make_Complex(std::log(2.0), std::numbers::pi / 2));
  EXPECT_NEAR(g.re, 0.0, 1e-15);
  EXPECT_NEAR(g.im, 2.0, 1e-15);
}

TEST(Complex, DivisionUsesTheTextbookFormula) {
  // The textbook formula with d = |b|^2 formed once. The quotients come from
  // tests/reference/complex_division.py, which keeps only cases where that
  // formula's bits differ from Smith's algorithm and from the correctly
  // rounded quotient; the first divides by a small real part.
  const struct {
    Complex a, b, quotient;
  } cases[] = {
      {{0.3, -1.7}, {0.0025, 7.0}, {-0x1.f1570b6eb9b22p-3, -0x1.5fcbd3c3d0b8fp-5}},
      {{0.74, 1.45}, {1.771, 2.655}, {0x1.03655c04d057ap-1, 0x1.e52f1350fa652p-5}},
      {{1.44, 2.53}, {-2.826, -0.206}, {-0x1.24bfbeb6f61e5p-1, -0x1.b5084eada2b0cp-1}},
      {{-0.19, -1.52}, {0.263, 0.444}, {-0x1.5c66885c66885p+1, -0x1.2f31f92f31f93p+0}},
  };
  for (const auto& c : cases) Expect_Same(c.quotient, Div_Complex(c.a, c.b), "div");
  // By zero: the floating-point results (here 0/0 in both parts), no trap.
  const Complex z = Div_Complex(Make_Complex(1, 0), Make_Complex(0, 0));
  EXPECT_TRUE(std::isnan(z.re));
  EXPECT_TRUE(std::isnan(z.im));
}

TEST(ComplexArray, AddChangesOnlyTheCommonPrefix) {
  Complex a[3] = {{1, 1}, {2, 2}, {3, 3}};
  const Complex b[2] = {{10, -1}, {20, -2}};
  Add_Complex_Array(a, 3, b, 2);
  Expect_Same({11, 0}, a[0], "a[0]");
  Expect_Same({22, 0}, a[1], "a[1]");
  Expect_Same({3, 3}, a[2], "a[2]");
  Add_Complex_Array(a, 1, b, 2);
  Expect_Same({21, -1}, a[0], "a[0] again");
  Expect_Same({22, 0}, a[1], "a[1] untouched");
}

TEST(ComplexArray, ConvolutionIsTruncatedToTheLengthOfA) {
  Complex a[4] = {{1, 0}, {1, 0}, {1, 0}, {9, 9}};
  const Complex b[2] = {{1, 0}, {2, 0}};
  Conv_Complex_Array(a, 3, b, 2);
  Expect_Same({1, 0}, a[0], "a[0]");
  Expect_Same({3, 0}, a[1], "a[1]");
  Expect_Same({3, 0}, a[2], "a[2]");
  Expect_Same({9, 9}, a[3], "a[3] past count");
  Conv_Complex_Array(a, 3, b, 0);
  for (int k = 0; k < 3; ++k) Expect_Same({0, 0}, a[k], "count_b 0");
}

// Naive truncated convolution by output index: each term gathers a[i] b[k - i]
// in rising i from (0, 0), one product then one sum, as the routine's loops do.
std::vector<Complex> Reference_Conv(const std::vector<Complex>& a, const std::vector<Complex>& b) {
  std::vector<Complex> c(a.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i <= k; ++i) {
      const std::size_t j = k - i;
      if (j >= b.size()) continue;
      const double pr = a[i].re * b[j].re - a[i].im * b[j].im;
      const double pi = a[i].re * b[j].im + a[i].im * b[j].re;
      re = re + pr;
      im = im + pi;
    }
    c[k] = {re, im};
  }
  return c;
}

TEST(ComplexArray, ConvolutionMatchesTheDirectSumBitForBit) {
  std::mt19937 engine(51);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (auto [na, nb] :
       {std::pair{1, 1}, std::pair{5, 2}, std::pair{2, 5}, std::pair{33, 17}, std::pair{64, 64}}) {
    std::vector<Complex> a(na), b(nb);
    for (Complex& v : a) v = {u(engine), u(engine)};
    for (Complex& v : b) v = {u(engine), u(engine)};
    const std::vector<Complex> expected = Reference_Conv(a, b);
    std::vector<Complex> got = a;
    Conv_Complex_Array(got.data(), na, b.data(), nb);
    for (int k = 0; k < na; ++k) Expect_Same(expected[k], got[k], "conv");
    // b may be a itself.
    const std::vector<Complex> squared = Reference_Conv(a, a);
    got = a;
    Conv_Complex_Array(got.data(), na, got.data(), na);
    for (int k = 0; k < na; ++k) Expect_Same(squared[k], got[k], "conv with itself");
  }
}

}  // namespace
}  // namespace corvane
