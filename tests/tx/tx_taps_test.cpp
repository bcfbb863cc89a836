#include "tx/tx_taps.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/common/case_name.h"

namespace corvane {
namespace {

struct TapCase {
  int corner;
  int swing_index;
  int pre_cursor;
  int post_cursor;
  double swing;
  double taps[kTxTaps];
};

class TxTapsTest : public ::testing::TestWithParam<TapCase> {};

TEST_P(TxTapsTest, SwingAndTaps) {
  const TapCase& c = GetParam();
  const double swing = Tx_Swing(c.corner, c.swing_index);
  EXPECT_EQ(swing, c.swing);
  double taps[kTxTaps];
  Tx_Tap_Weights(swing, c.pre_cursor, c.post_cursor, taps);
  for (int j = 0; j < kTxTaps; ++j) EXPECT_DOUBLE_EQ(taps[j], c.taps[j]) << "tap " << j;
  // Gain for a long run of equal bits: unit * (80 - 2a - 2b).
  EXPECT_NEAR(taps[0] + taps[1] + taps[2], swing / 80.0 * (80 - 2 * c.pre_cursor - 2 * c.post_cursor), 1e-15);
}

constexpr double kU = 1.1487 / 80.0;
constexpr double kV = 0.4977 / 80.0;

INSTANTIATE_TEST_SUITE_P(
    Settings, TxTapsTest,
    ::testing::Values(TapCase{0, 12, 0, 0, 1.009, {0.0, 1.009, 0.0}},               // the defaults
                      TapCase{1, 15, 4, 10, 1.1487, {-4 * kU, 66 * kU, -10 * kU}},  // |taps| add to 1.1487
                      TapCase{0, 0, 0, 20, 0.284, {0.0, 0.213, -0.071}},
                      TapCase{2, 12, 0, 0, 0.9585, {0.0, 0.9585, 0.0}},
                      TapCase{1, 3, -3, 90, 0.4977, {3 * kV, -7 * kV, -90 * kV}}),
    [](const ::testing::TestParamInfo<TapCase>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(
          row.index, corvane::testing_util::Numbers_Text({double(p.corner), double(p.swing_index),
                                                          double(p.pre_cursor), double(p.post_cursor)}));
    });  // signs flip

// Settings at the ends of the 32-bit range, which the parameter string can
// give: the main cursor 80 - a - b is still formed exactly.
TEST(TxTapWeights, ExtremeSettingsFormTheMainCursorExactly) {
  const double unit = 1.009 / 80.0;
  for (const long long a : {2147483647LL, -2147483648LL, 0LL}) {
    for (const long long b : {2147483647LL, -2147483648LL, 5LL}) {
      double taps[kTxTaps];
      Tx_Tap_Weights(1.009, static_cast<int>(a), static_cast<int>(b), taps);
      EXPECT_EQ(taps[1], unit * static_cast<double>(80 - a - b)) << a << ", " << b;
      EXPECT_EQ(taps[0], -unit * static_cast<double>(a));
      EXPECT_EQ(taps[2], -unit * static_cast<double>(b));
    }
  }
}

// The table as typed against the rule it was made by: corner 1 is corner 0
// raised by 5 %, corner 2 lowered by 5 %, to four decimals; rising with the
// index in every corner.
TEST(TxSwing, CornersFollowTheFivePercentRuleAndRise) {
  for (int i = 0; i < kTxSwingIndices; ++i) {
    const double base = Tx_Swing(0, i);
    EXPECT_NEAR(Tx_Swing(1, i), base * 1.05, 0.00005 + 1e-12) << i;
    EXPECT_NEAR(Tx_Swing(2, i), base * 0.95, 0.00005 + 1e-12) << i;
    EXPECT_EQ(Tx_Swing(1, i), std::round(Tx_Swing(1, i) * 1e4) / 1e4) << i;
    EXPECT_EQ(Tx_Swing(2, i), std::round(Tx_Swing(2, i) * 1e4) / 1e4) << i;
    for (int corner = 0; corner < kTxCorners && i > 0; ++corner) {
      EXPECT_GT(Tx_Swing(corner, i), Tx_Swing(corner, i - 1)) << corner << ", " << i;
    }
  }
  EXPECT_EQ(Tx_Swing(0, 0), 0.284);
  EXPECT_EQ(Tx_Swing(0, 15), 1.094);
}

}  // namespace
}  // namespace corvane
