#include "analog/dpoly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/analog/dpoly_util.h"

namespace corvane {
namespace {

const std::string kMismatch = "x.poly_length must equal y.poly_length in routine 'Inner_Prod_Dpoly'\n";
const std::string kNegative = "Error in routine 'New_Dpoly': 'poly_length' is not >= 0 \n";

using testing_util::Make;
using testing_util::Values;

TEST(NewDpoly, MakesZerosEmptyOrReportsANegativeLength) {
  Dpoly p{0, nullptr};
  New_Dpoly(&p, 4);
  EXPECT_EQ(Values(p), std::vector<double>(4, 0.0));
  Free_Dpoly(&p);
  EXPECT_EQ(p.poly_length, 0);
  EXPECT_EQ(p.coeffs, nullptr);
  Free_Dpoly(&p);  // an empty Dpoly is left alone
  EXPECT_EQ(p.poly_length, 0);

  New_Dpoly(&p, 0);
  EXPECT_EQ(p.poly_length, 0);
  EXPECT_EQ(p.coeffs, nullptr);

  Dpoly kept = Make({7.0, 8.0});
  double* array = kept.coeffs;
  testing::internal::CaptureStdout();
  New_Dpoly(&kept, -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kNegative);
  EXPECT_EQ(kept.poly_length, 2);
  EXPECT_EQ(kept.coeffs, array);
  EXPECT_EQ(Values(kept), (std::vector<double>{7.0, 8.0}));
  Free_Dpoly(&kept);
}

TEST(DpolyResizing, RightLengthKeepsItsArrayWrongLengthIsRemadeWithZeros) {
  Dpoly x = Make({1.0, 2.0, 3.0});
  Dpoly result = Make({9.0, 9.0, 9.0});
  double* array = result.coeffs;
  Copy_Dpoly(x, &result);
  EXPECT_EQ(result.coeffs, array);
  EXPECT_EQ(Values(result), (std::vector<double>{1.0, 2.0, 3.0}));

  // Wrong length: remade at the new length. Elem_Prod with unequal operands
  // shows the fresh zeros, since it stops after resizing.
  Dpoly y = Make({1.0, 1.0});
  Dpoly stale = Make({5.0, 5.0, 5.0, 5.0, 5.0});
  testing::internal::CaptureStdout();
  Elem_Prod_Dpoly(y, x, &stale);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kMismatch);
  EXPECT_EQ(Values(stale), (std::vector<double>{0.0, 0.0}));

  // Right length: the array and its old values stay.
  Dpoly old = Make({4.0, 6.0});
  array = old.coeffs;
  testing::internal::CaptureStdout();
  Elem_Prod_Dpoly(y, x, &old);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kMismatch);
  EXPECT_EQ(old.coeffs, array);
  EXPECT_EQ(Values(old), (std::vector<double>{4.0, 6.0}));

  One_Dpoly(&old);
  EXPECT_EQ(Values(old), (std::vector<double>{1.0}));

  for (Dpoly* p : {&x, &result, &y, &stale, &old}) Free_Dpoly(p);
}

TEST(AddDpoly, AlignsIndexZeroInEitherOrder) {
  Dpoly a = Make({1.0, 2.0, 3.0});
  Dpoly b = Make({10.0, 20.0});
  Dpoly r{0, nullptr};
  Add_Dpoly(a, b, &r);
  EXPECT_EQ(Values(r), (std::vector<double>{11.0, 22.0, 3.0}));
  Add_Dpoly(b, a, &r);
  EXPECT_EQ(Values(r), (std::vector<double>{11.0, 22.0, 3.0}));

  // A coefficient with no partner is copied, not added to 0.0: -0.0 stays.
  Dpoly e{0, nullptr};
  Dpoly z = Make({-0.0});
  Add_Dpoly(e, z, &r);
  ASSERT_EQ(r.poly_length, 1);
  EXPECT_TRUE(std::signbit(r.coeffs[0]));
  for (Dpoly* p : {&a, &b, &r, &z}) Free_Dpoly(p);
}

// Full convolution written out directly: c[k] = sum over i of x[i] y[k - i].
std::vector<double> Convolve(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<double> c(x.size() + y.size() - 1, 0.0);
  for (std::size_t k = 0; k < c.size(); ++k) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (k >= i && k - i < y.size()) c[k] += x[i] * y[k - i];
    }
  }
  return c;
}

TEST(MultDpoly, IsTheFullConvolution) {
  struct Case {
    std::vector<double> x, y;
  };
  const Case cases[] = {
      {{1.0, 1.0}, {1.0, -1.0}},
      {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0, 7.0}},
      {{2.0}, {3.0, -1.0, 0.5}},
      {{1.0, -3.0, 3.0, -1.0}, {1.0, 1.0}},
  };
  for (const Case& c : cases) {
    Dpoly x = Make(c.x);
    Dpoly y = Make(c.y);
    Dpoly r{0, nullptr};
    Mult_Dpoly(x, y, &r);
    EXPECT_EQ(Values(r), Convolve(c.x, c.y));
    for (Dpoly* p : {&x, &y, &r}) Free_Dpoly(p);
  }
  Dpoly x = Make({1.0, 1.0});
  Dpoly y = Make({1.0, -1.0});
  Dpoly r{0, nullptr};
  Mult_Dpoly(x, y, &r);
  EXPECT_EQ(Values(r), (std::vector<double>{1.0, 0.0, -1.0}));
  for (Dpoly* p : {&x, &y, &r}) Free_Dpoly(p);
}

TEST(MultDpoly, ClearsAReusedResultBeforeAccumulating) {
  Dpoly x = Make({1.0, 2.0});
  Dpoly y = Make({3.0, 4.0});
  Dpoly r = Make({100.0, 100.0, 100.0});
  double* array = r.coeffs;
  Mult_Dpoly(x, y, &r);
  EXPECT_EQ(r.coeffs, array);
  EXPECT_EQ(Values(r), (std::vector<double>{3.0, 10.0, 8.0}));
  Mult_Dpoly(x, y, &r);  // again into the same result: no doubling
  EXPECT_EQ(Values(r), (std::vector<double>{3.0, 10.0, 8.0}));

  // Each product is added onto a sum that starts at +0.0: -1 x 0 gives +0.0.
  Dpoly m = Make({-1.0});
  Dpoly zero = Make({0.0});
  Mult_Dpoly(m, zero, &r);
  ASSERT_EQ(r.poly_length, 1);
  EXPECT_FALSE(std::signbit(r.coeffs[0]));
  for (Dpoly* p : {&x, &y, &r, &m, &zero}) Free_Dpoly(p);
}

TEST(MultDpoly, EmptyOperands) {
  Dpoly e{0, nullptr};
  Dpoly y = Make({1.0, 2.0, 3.0});
  Dpoly r = Make({5.0});
  Mult_Dpoly(e, y, &r);
  EXPECT_EQ(Values(r), (std::vector<double>{0.0, 0.0}));
  Mult_Dpoly(y, e, &r);
  EXPECT_EQ(Values(r), (std::vector<double>{0.0, 0.0}));

  testing::internal::CaptureStdout();
  Mult_Dpoly(e, e, &r);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kNegative);
  EXPECT_EQ(r.poly_length, 0);
  EXPECT_EQ(r.coeffs, nullptr);
  Free_Dpoly(&y);
}

TEST(ElemProdDpoly, MultipliesIndexWise) {
  Dpoly x = Make({1.5, -2.0, 3.0});
  Dpoly y = Make({2.0, 4.0, -0.5});
  Dpoly r{0, nullptr};
  testing::internal::CaptureStdout();
  Elem_Prod_Dpoly(x, y, &r);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Values(r), (std::vector<double>{3.0, -8.0, -1.5}));
  for (Dpoly* p : {&x, &y, &r}) Free_Dpoly(p);
}

TEST(InnerProdDpoly, CircularSums) {
  Dpoly x = Make({1.0, 2.0, 3.0});
  Dpoly y = Make({4.0, 5.0, 6.0});
  struct Case {
    int start, offset;
    double expected;
  };
  const Case cases[] = {
      {1, 1, 2 * 6 + 3 * 4},          // 24
      {0, 0, 1 * 4 + 2 * 5 + 3 * 6},  // 32
      {0, 2, 1 * 6 + 2 * 4 + 3 * 5},  // 29
      {0, 7, 1 * 5 + 2 * 6 + 3 * 4},  // offset of more than one turn
      {2, 0, 3 * 6},
      {2, 3, 3 * 6},
      {3, 1, 0.0},  // start at the length: nothing summed
      {9, 0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Inner_Prod_Dpoly(x, y, c.start, c.offset), c.expected) << c.start << " " << c.offset;
  }

  // The sum runs in rising i from +0.0; ordering shows in the rounding.
  Dpoly big = Make({1.0, 1e16, -1e16});
  Dpoly ones = Make({1.0, 1.0, 1.0});
  EXPECT_EQ(Inner_Prod_Dpoly(big, ones, 0, 0), (1.0 + 1e16) - 1e16);
  EXPECT_EQ(Inner_Prod_Dpoly(big, ones, 0, 0), 0.0);  // not 1.0 from -1e16 + 1e16 + 1
  Dpoly m = Make({-1.0});
  Dpoly zero = Make({0.0});
  EXPECT_FALSE(std::signbit(Inner_Prod_Dpoly(m, zero, 0, 0)));

  Dpoly two = Make({1.0, 2.0});
  testing::internal::CaptureStdout();
  EXPECT_EQ(Inner_Prod_Dpoly(x, two, 0, 0), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kMismatch);
  for (Dpoly* p : {&x, &y, &big, &ones, &m, &zero, &two}) Free_Dpoly(p);
}

TEST(InnerProdDpoly, MatchesTheModuloFormOverAllStartsAndOffsets) {
  constexpr int kLength = 5;
  Dpoly x = Make({0.3, -1.7, 2.9, 0.11, -5.5});
  Dpoly y = Make({1.9, 0.25, -3.1, 7.7, 0.01});
  for (int start = 0; start <= kLength; ++start) {
    for (int offset = 0; offset < 3 * kLength; ++offset) {
      double sum = 0.0;
      for (int i = start; i < kLength; ++i) sum = x.coeffs[i] * y.coeffs[(i + offset) % kLength] + sum;
      EXPECT_EQ(Inner_Prod_Dpoly(x, y, start, offset), sum) << start << " " << offset;
    }
  }
  Free_Dpoly(&x);
  Free_Dpoly(&y);
}

TEST(PrintDpoly, FixedTextThenEachCoefficientAndTwoBlanks) {
  Dpoly x = Make({1.0, 0.5});
  testing::internal::CaptureStdout();
  Print_Dpoly(x);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Poly length is 2, with coeffs 1  0.5  \n");
  Dpoly p = Make({3.14159265, -1e-7});
  testing::internal::CaptureStdout();
  Print_Dpoly(p);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Poly length is 2, with coeffs 3.1416  -1e-07  \n");
  Dpoly e{0, nullptr};
  testing::internal::CaptureStdout();
  Print_Dpoly(e);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Poly length is 0, with coeffs \n");
  Free_Dpoly(&x);
  Free_Dpoly(&p);
}

}  // namespace
}  // namespace corvane
