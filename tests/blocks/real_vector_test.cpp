#include "blocks/real_vector.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/blocks/block_test_util.h"
#include "tests/common/case_name.h"

namespace corvane {
namespace {

using testing_util::Bitwise_Equal;
using testing_util::Test_Signal;

const double kInf = std::numeric_limits<double>::infinity();

struct RoundCase {
  double x;
  int expected;
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.x; }

class RoundToIntTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundToIntTest, RoundsHalvesAwayFromZeroExceptTheBandAroundZero) {
  EXPECT_EQ(Round_To_Int(GetParam().x), GetParam().expected) << "x = " << GetParam().x;
}

INSTANTIATE_TEST_SUITE_P(
    Values, RoundToIntTest,
    ::testing::Values(RoundCase{0.0, 0}, RoundCase{-0.0, 0}, RoundCase{0.49, 0}, RoundCase{0.5, 1},
                      RoundCase{-0.5, 0}, RoundCase{-0.51, -1}, RoundCase{1.5, 2}, RoundCase{2.5, 3},
                      RoundCase{-2.5, -3}, RoundCase{3.5, 4}, RoundCase{2.4999999999999996, 2},
                      RoundCase{1073741823.5, 1073741824}, RoundCase{2147483646.4, 2147483646},
                      RoundCase{2147483646.5, 2147483647}, RoundCase{2147483647.5, 2147483647},
                      RoundCase{1e12, 2147483647}, RoundCase{-1e12, -2147483647}, RoundCase{kInf, 2147483647},
                      RoundCase{-kInf, -2147483647}, RoundCase{std::numeric_limits<double>::quiet_NaN(), 0},
                      RoundCase{std::numeric_limits<double>::denorm_min(), 0}),
    [](const ::testing::TestParamInfo<RoundCase>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(row.index, corvane::testing_util::Numbers_Text({p.x}));
    });

TEST(RoundToInt, AgreesWithFloorOfMagnitudePlusHalf) {
  // Reference: 0 on [-0.5, 0.5), else sign * min(floor(|x| + 0.5), 2^31 - 1).
  std::mt19937 engine(61);
  std::uniform_real_distribution<double> exponent(-3.0, 10.0);
  std::uniform_int_distribution<int> half(-4000, 4000);
  for (int k = 0; k < 20000; ++k) {
    double x = std::pow(10.0, exponent(engine)) * (k % 2 == 0 ? 1.0 : -1.0);
    if (k % 5 == 0) x = half(engine) + 0.5;  // exact halves
    const double floored = std::floor(std::fabs(x) + 0.5);
    const int magnitude = floored >= 2147483647.0 ? INT_MAX : static_cast<int>(floored);
    const int expected = (x >= -0.5 && x < 0.5) ? 0 : (x > 0 ? magnitude : -magnitude);
    ASSERT_EQ(Round_To_Int(x), expected) << "x = " << x;
  }
}

// Forward window written from its definition.
std::vector<double> Reference_Moving_Sum(const std::vector<double>& s, int window, double factor) {
  std::vector<double> d(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    double sum = 0.0;
    for (long k = 0; k < window; ++k) {
      if (i + static_cast<std::size_t>(k) < s.size()) sum = sum + s[i + static_cast<std::size_t>(k)];
    }
    d[i] = sum * factor;
  }
  return d;
}

TEST(MovingSum, ForwardWindowShrinksAtTheEnd) {
  const double src[4] = {1, 2, 3, 4};
  double dst[5] = {0, 0, 0, 0, -9};
  Moving_Sum_Array(dst, src, 4, 2, 0.5);
  EXPECT_EQ(std::vector<double>(dst, dst + 5), (std::vector<double>{1.5, 2.5, 3.5, 2, -9}));
}

TEST(MovingSum, MatchesTheDefinitionInPlaceAndForExtremeWindows) {
  const std::vector<double> s = Test_Signal(300, 62);
  for (int window : {INT_MIN, -1, 0, 1, 2, 17, 299, 300, 301, INT_MAX}) {
    const std::vector<double> expected =
        Reference_Moving_Sum(s, window > 400 ? 400 : window, 0.25);  // beyond the length is the same
    std::vector<double> out(s.size());
    Moving_Sum_Array(out.data(), s.data(), 300, window, 0.25);
    EXPECT_TRUE(Bitwise_Equal("moving_sum", expected, out)) << "window " << window;
    std::vector<double> in_place = s;
    Moving_Sum_Array(in_place.data(), in_place.data(), 300, window, 0.25);
    EXPECT_TRUE(Bitwise_Equal("moving_sum_in_place", expected, in_place)) << "window " << window;
  }
  double untouched = 3.0;
  Moving_Sum_Array(&untouched, s.data(), 0, 4, 1.0);
  Moving_Sum_Array(&untouched, s.data(), -2, 4, 1.0);
  EXPECT_EQ(untouched, 3.0);
}

TEST(RealArray, AddChangesOnlyTheCommonPrefix) {
  double a[3] = {1, 2, 3};
  const double b[2] = {10, 20};
  Add_Real_Array(a, 3, b, 2);
  EXPECT_EQ(std::vector<double>(a, a + 3), (std::vector<double>{11, 22, 3}));
  Add_Real_Array(a, 1, b, 2);
  Add_Real_Array(a, 3, b, -1);
  EXPECT_EQ(std::vector<double>(a, a + 3), (std::vector<double>{21, 22, 3}));
}

TEST(RealArray, ConvolutionIsTruncatedToTheLengthOfA) {
  double a[4] = {1, 1, 1, 9};
  const double b[2] = {1, 2};
  Conv_Real_Array(a, 3, b, 2);
  EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{1, 3, 3, 9}));
  Conv_Real_Array(a, 3, b, 0);
  EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{0, 0, 0, 9}));
  Conv_Real_Array(a, 0, b, 2);
  Conv_Real_Array(a, -1, b, 2);
  EXPECT_EQ(a[3], 9.0);
}

// Direct sum by output index, terms a[i] b[k - i] in rising i from 0.0.
std::vector<double> Reference_Conv(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> c(a.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    double sum = 0.0;
    for (std::size_t i = 0; i <= k; ++i) {
      if (k - i < b.size()) sum = a[i] * b[k - i] + sum;
    }
    c[k] = sum;
  }
  return c;
}

TEST(RealArray, ConvolutionMatchesTheDirectSumBitForBit) {
  for (auto [na, nb] :
       {std::pair{1, 1}, std::pair{6, 2}, std::pair{3, 9}, std::pair{100, 37}, std::pair{64, 64}}) {
    const std::vector<double> a = Test_Signal(static_cast<std::size_t>(na), 63);
    const std::vector<double> b = Test_Signal(static_cast<std::size_t>(nb), 64);
    std::vector<double> got = a;
    Conv_Real_Array(got.data(), na, b.data(), nb);
    EXPECT_TRUE(Bitwise_Equal("conv_real", Reference_Conv(a, b), got)) << na << " x " << nb;
    got = a;
    Conv_Real_Array(got.data(), na, got.data(), na);  // b may be a
    EXPECT_TRUE(Bitwise_Equal("conv_real_self", Reference_Conv(a, a), got)) << na;
  }
}

}  // namespace
}  // namespace corvane
