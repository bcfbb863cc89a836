#include "blocks/delay_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/blocks/block_test_util.h"
#include "tests/common/case_name.h"

namespace corvane {
namespace {

using testing_util::Bitwise_Equal;
using testing_util::Test_Signal;

// The length rule as stated: count n up from 0 while ratio + 0.5 > n (only
// usable for small ratios); a count that ends at 0 still gives one slot.
int Counted_Length(double delay, double sample_interval) {
  const double t = delay / sample_interval + 0.5;
  int n = 0;
  while (t > n) ++n;
  return n == 0 ? 1 : n;
}

TEST(DelayLine, DelaysThreeSamplesAcrossBlocksAndReset) {
  const double input[6] = {1, 2, 3, 4, 5, 6};
  const std::vector<double> expected = {0, 0, 0, 1, 2, 3};
  DelayLine line = New_DelayLine(3.0, 1.0);
  EXPECT_EQ(line.length, 4);
  std::vector<double> out(6);
  Run_DelayLine(input, 6, line, 1, out.data());
  EXPECT_EQ(out, expected);
  Run_DelayLine(input, 3, line, 0, out.data());
  Run_DelayLine(input + 3, 3, line, 0, out.data() + 3);
  EXPECT_EQ(out, expected);
  // Reset on the first block: the delayed 1, 2, 3 are lost.
  Run_DelayLine(input, 3, line, 1, out.data());
  Run_DelayLine(input + 3, 3, line, 0, out.data() + 3);
  EXPECT_EQ(out[3], 0.0);
  EXPECT_EQ(out[4], 0.0);
  EXPECT_EQ(out[5], 0.0);
  // A reset leaves the line as constructed: position 0, buffer cleared.
  Run_DelayLine(input, 5, line, 1, out.data());
  EXPECT_EQ(*line.write_pos, 0);
  for (int k = 0; k < line.length; ++k) EXPECT_EQ(line.buffer[k], 0.0);
  Free_DelayLine(line);
}

struct LengthCase {
  double delay;
  double sample_interval;
  int length;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.delay << " / " << c.sample_interval; }

class DelayLineLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(DelayLineLengthTest, LengthIsTheRatioRoundedHalfDownPlusOne) {
  const LengthCase& c = GetParam();
  DelayLine line = New_DelayLine(c.delay, c.sample_interval);
  EXPECT_EQ(line.length, c.length);
  if (std::isfinite(c.delay / c.sample_interval) && std::fabs(c.delay / c.sample_interval) < 1000.0) {
    EXPECT_EQ(line.length, Counted_Length(c.delay, c.sample_interval));
  }
  // The line delays by exactly length - 1 samples: compared with x[i - D].
  const std::vector<double> x = Test_Signal(300, 3);
  std::vector<double> y(300);
  Run_DelayLine(x.data(), 300, line, 0, y.data());
  const int d = line.length - 1;
  std::vector<double> expected(300, 0.0);
  for (int i = d; i < 300; ++i) expected[i] = x[i - d];
  EXPECT_TRUE(Bitwise_Equal("delay_line_length", expected, y));
  Free_DelayLine(line);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Ratios, DelayLineLengthTest,
    ::testing::Values(LengthCase{0.0, 1.0, 1}, LengthCase{3.0, 1.0, 4}, LengthCase{2.5, 1.0, 3},
                      LengthCase{2.6, 1.0, 4}, LengthCase{0.5, 1.0, 1}, LengthCase{0.51, 1.0, 2},
                      LengthCase{1.5, 1.0, 2}, LengthCase{1.5000001, 1.0, 3}, LengthCase{-0.49, 1.0, 1},
                      LengthCase{-0.5, 1.0, 1}, LengthCase{-3.0, 1.0, 1}, LengthCase{5.0e-9, 1.0e-9, 6},
                      LengthCase{2.5e-12, 1.0e-12, 3}, LengthCase{-kInf, 1.0, 1}, LengthCase{kNaN, 1.0, 1},
                      LengthCase{0.0, 0.0, 1}, LengthCase{-1.0, 0.0, 1}, LengthCase{1.0, kInf, 1},
                      LengthCase{1.0, -2.0, 1}),
    [](const ::testing::TestParamInfo<LengthCase>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(
          row.index, corvane::testing_util::Numbers_Text({p.delay, p.sample_interval}));
    });

TEST(DelayLine, LengthsThatFitAreComputedWithoutCounting) {
  // Large ratios are sized at once (a counting loop would take minutes) and exactly.
  // Only the length is checked; these lines are never run.
  DelayLine line = New_DelayLine(1.0e6 + 0.5, 1.0);
  EXPECT_EQ(line.length, 1000001);
  Free_DelayLine(line);
}

TEST(DelayLineDeathTest, RatioBeyondA32BitLengthIsRefused) {
  // ratio + 0.5 above 2147483647 (and +inf, as from a zero sample interval)
  // cannot be held; the constructor ends the process like a failed allocation.
  for (const LengthCase& c : {LengthCase{2147483647.0, 1.0, 0}, LengthCase{1.0e300, 1.0, 0},
                              LengthCase{kInf, 1.0, 0}, LengthCase{1.0, 0.0, 0}}) {
    EXPECT_EXIT(New_DelayLine(c.delay, c.sample_interval), ::testing::ExitedWithCode(1),
                "Quillmath run-time error\\.\\.\\.\nallocation failure in New_DelayLine\\(\\)\n")
        << c.delay << " / " << c.sample_interval;
  }
}

}  // namespace
}  // namespace corvane
