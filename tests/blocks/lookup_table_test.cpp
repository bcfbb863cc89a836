#include "blocks/lookup_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/blocks/block_test_util.h"
#include "tests/common/case_name.h"

namespace corvane {
namespace {

using testing_util::Bits;
using testing_util::Bitwise_Equal;

// Reference written from the curve's definition: clamp at the ends, else the
// first breakpoint at or above v closes the segment (a linear scan).
double Reference_Lookup(const std::vector<double>& x, const std::vector<double>& y, double v) {
  const std::size_t n = x.size();
  if (v <= x[0]) return y[0];
  if (v > x[n - 1]) return y[n - 1];
  std::size_t hi = 1;
  while (!(v <= x[hi])) ++hi;
  const std::size_t lo = hi - 1;
  return ((v - x[lo]) * y[hi] + (x[hi] - v) * y[lo]) / (x[hi] - x[lo]);
}

struct LookupCase {
  std::vector<double> x_points;
  std::vector<double> y_points;
  std::vector<double> inputs;
  std::vector<double> expected;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.x_points.size() << "-point table"; }

class LookupTableTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTableTest, InterpolatesAndClampsAsTheCurve) {
  const LookupCase& c = GetParam();
  LookupTable table =
      New_LookupTable(static_cast<int>(c.x_points.size()), c.x_points.data(), c.y_points.data());
  std::vector<double> out(c.inputs.size());
  Interp_LookupTable(c.inputs.data(), static_cast<int>(c.inputs.size()), table, out.data());
  EXPECT_EQ(out, c.expected);
  Free_LookupTable(table);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LookupTableTest,
    ::testing::Values(
        // One breakpoint: its value everywhere.
        LookupCase{{2.0}, {7.0}, {-1e300, 1.999, 2.0, 2.001, 1e300}, {7.0, 7.0, 7.0, 7.0, 7.0}},
        // Clamped ends, interior breakpoints, the end breakpoint through the formula.
        LookupCase{{0, 1, 2}, {10, 20, 40}, {-1, 0, 0.5, 1, 1.5, 2, 3}, {10, 10, 15, 20, 30, 40, 40}},
        // Vertical step at 1: the step takes its first value, just above it the last.
        LookupCase{{0, 1, 1, 2}, {0, 5, 7, 9}, {1, 1.5, 0.5}, {5, 8, 2.5}},
        // A step at the start: x[0] itself clamps, above it interpolates from the last of the step.
        LookupCase{{0, 0, 0, 4}, {1, 2, 3, 7}, {0, 1, 4}, {1, 4, 7}}),
    [](const ::testing::TestParamInfo<LookupCase>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(row.index, std::to_string(p.x_points.size()) + "_breakpoints");
    });

TEST(LookupTable, MatchesTheLinearScanBitForBit) {
  std::mt19937 engine(41);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  for (int n : {2, 3, 7, 64, 257}) {
    std::vector<double> x(n), y(n);
    for (int k = 0; k < n; ++k) {
      x[k] = u(engine);
      y[k] = u(engine);
    }
    std::sort(x.begin(), x.end());
    if (n > 4) x[3] = x[2];  // a vertical step inside
    std::vector<double> v(2000);
    for (double& e : v) e = u(engine) * 1.2;
    for (int k = 0; k < n; ++k) v[k] = x[k];  // every breakpoint exactly
    std::vector<double> expected(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) expected[i] = Reference_Lookup(x, y, v[i]);
    LookupTable table = New_LookupTable(n, x.data(), y.data());
    std::vector<double> out(v.size());
    Interp_LookupTable(v.data(), static_cast<int>(v.size()), table, out.data());
    EXPECT_TRUE(Bitwise_Equal("lookup_scan", expected, out)) << n << " points";
    // In place gives the same.
    Interp_LookupTable(v.data(), static_cast<int>(v.size()), table, v.data());
    EXPECT_TRUE(Bitwise_Equal("lookup_in_place", expected, v)) << n << " points";
    Free_LookupTable(table);
  }
}

TEST(LookupTable, KeepsPrivateCopiesAndWritesNothingPastCount) {
  std::vector<double> x = {0, 1}, y = {0, 10};
  LookupTable table = New_LookupTable(2, x.data(), y.data());
  x[1] = 100.0;  // the caller's arrays are not kept
  y[1] = -1.0;
  const double in[2] = {0.5, 0.25};
  const double sentinel = -7.5;
  double out[3] = {sentinel, sentinel, sentinel};
  Interp_LookupTable(in, 0, table, out);
  Interp_LookupTable(in, -3, table, out);
  for (double v : out) EXPECT_EQ(Bits(v), Bits(sentinel));
  Interp_LookupTable(in, 2, table, out);
  EXPECT_EQ(out[0], 5.0);
  EXPECT_EQ(out[1], 2.5);
  EXPECT_EQ(Bits(out[2]), Bits(sentinel));
  Free_LookupTable(table);
}

TEST(LookupTable, NaNGivesNaNAndOutOfOrderAbscissaeStayInBounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> x = {0, 5, 1, 3, 2, 8}, y = {1, 2, 3, 4, 5, 6};
  LookupTable table = New_LookupTable(6, x.data(), y.data());
  std::vector<double> in = {nan, 0.5, 1.5, 2.5, 4.0, 6.0, 7.9};
  std::vector<double> out(in.size());
  Interp_LookupTable(in.data(), static_cast<int>(in.size()), table, out.data());
  EXPECT_TRUE(std::isnan(out[0]));
  for (std::size_t i = 1; i < out.size(); ++i) {
    EXPECT_TRUE(std::isfinite(out[i])) << "input " << in[i];  // never a division by zero
    EXPECT_GE(out[i], 1.0);
    EXPECT_LE(out[i], 6.0);
  }
  Free_LookupTable(table);
}

TEST(LookupTable, EmptyTableReadsNothingAndGivesZero) {
  for (int n : {0, -4}) {
    LookupTable table = New_LookupTable(n, nullptr, nullptr);
    EXPECT_EQ(table.num_points, 0);
    const double in[2] = {1.0, -3.0};
    double out[2] = {9.0, 9.0};
    Interp_LookupTable(in, 2, table, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    Free_LookupTable(table);
  }
}

}  // namespace
}  // namespace corvane
