#include "blocks/fir_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/blocks/block_test_util.h"

namespace corvane {
namespace {

std::vector<double> Filter(FirFilter filter, std::vector<double> in, int reset = 0) {
  std::vector<double> out(in.size());
  Run_FirFilter(in.data(), static_cast<int>(in.size()), filter, reset, out.data());
  return out;
}

using testing_util::Bits;

// Direct sum over the whole stream since construction or the last reset:
// sum = taps[j] * x[i - j N] + sum from 0.0, missing samples 0.0.
std::vector<double> DirectSum(const std::vector<double>& taps, int spacing, const std::vector<double>& x) {
  std::vector<double> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double sum = 0.0;
    for (std::size_t j = 0; j < taps.size(); ++j) {
      const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(j) * spacing;
      sum = taps[j] * (k >= 0 ? x[static_cast<std::size_t>(k)] : 0.0) + sum;
    }
    y[i] = sum;
  }
  return y;
}

class FirExample : public ::testing::Test {
 protected:
  void SetUp() override { fir_ = New_FirFilter(2, 3, -1, kTaps); }
  void TearDown() override { Free_FirFilter(fir_); }
  static constexpr double kTaps[3] = {1.0, 10.0, 100.0};
  const std::vector<double> impulse_ = {1, 0, 0, 0, 0, 0};
  FirFilter fir_{};
};

TEST_F(FirExample, ImpulseGivesTapsOneBitApart) {
  EXPECT_EQ(Filter(fir_, impulse_), (std::vector<double>{1, 0, 10, 0, 100, 0}));
}

TEST_F(FirExample, TwoBlocksContinueOrLoseTheHistoryOnReset) {
  const std::vector<double> first(impulse_.begin(), impulse_.begin() + 3);
  const std::vector<double> second(impulse_.begin() + 3, impulse_.end());
  EXPECT_EQ(Filter(fir_, first), (std::vector<double>{1, 0, 10}));
  const FirFilter copy = fir_;  // copies share the one history
  EXPECT_EQ(Filter(copy, second), (std::vector<double>{0, 100, 0}));

  Filter(fir_, {0, 0, 0, 0, 0, 0}, 1);
  EXPECT_EQ(Filter(fir_, first, 1), (std::vector<double>{1, 0, 10}));
  EXPECT_EQ(Filter(fir_, second), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(*fir_.write_pos, 3);
}

TEST_F(FirExample, InPlaceMatchesSeparateArraysAndLeavesTheTailAlone) {
  std::vector<double> buffer = {1, 2, 3, 4, 5, 6, -7.5};
  Run_FirFilter(buffer.data(), 6, fir_, 1, buffer.data());
  EXPECT_EQ(buffer, (std::vector<double>{1, 2, 13, 24, 135, 246, -7.5}));
  EXPECT_EQ(Filter(fir_, {1, 2, 3, 4, 5, 6}), (std::vector<double>{1, 2, 13, 24, 135, 246}));
}

TEST_F(FirExample, CountZeroWritesNothingButResetStillClears) {
  Filter(fir_, {5, 6, 7});
  double untouched = 42.0;
  Run_FirFilter(&untouched, 0, fir_, 0, &untouched);
  EXPECT_EQ(untouched, 42.0);
  EXPECT_EQ(Filter(fir_, {0}), (std::vector<double>{60}));  // 10 * x[1] + 100 * 0.0

  Run_FirFilter(&untouched, 0, fir_, 1, &untouched);
  EXPECT_EQ(untouched, 42.0);
  EXPECT_EQ(*fir_.write_pos, 0);
  for (int i = 0; i < fir_.history_length; ++i) EXPECT_EQ(fir_.history[i], 0.0);
  EXPECT_EQ(Filter(fir_, impulse_), (std::vector<double>{1, 0, 10, 0, 100, 0}));
}

TEST(FirFilter, SumStartsFromPositiveZero) {
  // 1 * -0.0 + 0.0 is +0.0, and +0.0 + 1 * -0.0 stays +0.0; a sum started
  // from the first product instead would give -0.0.
  const double taps[2] = {1.0, 1.0};
  for (int num_taps : {1, 2}) {
    FirFilter fir = New_FirFilter(1, num_taps, -1, taps);
    EXPECT_EQ(Bits(Filter(fir, {-0.0, -0.0})), Bits({0.0, 0.0})) << num_taps << " taps";
    Free_FirFilter(fir);
  }
}

struct FirShape {
  int spacing;
  std::vector<double> taps;
};

class FirAgainstDirectSum : public ::testing::TestWithParam<FirShape> {};

// Random input in random blocks (including empty ones), sometimes in place,
// with an occasional reset: every output equals the direct sum over the
// stream since the last reset, bit for bit.
TEST_P(FirAgainstDirectSum, AnyBlockSplitWithResets) {
  const FirShape& shape = GetParam();
  std::mt19937_64 rng(1234 + static_cast<unsigned>(shape.spacing * 7 + shape.taps.size()));
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::uniform_int_distribution<int> block(0, 3 * shape.spacing * static_cast<int>(shape.taps.size()) + 5);
  FirFilter fir = New_FirFilter(shape.spacing, static_cast<int>(shape.taps.size()), -1, shape.taps.data());

  std::vector<double> stream;  // input since the last reset
  for (int call = 0; call < 400; ++call) {
    std::vector<double> in(static_cast<std::size_t>(block(rng)));
    for (double& x : in) x = value(rng);
    const int reset = call % 37 == 36 ? 1 : 0;
    std::vector<double> out = in;
    if (call % 2 == 0) {
      Run_FirFilter(out.data(), static_cast<int>(out.size()), fir, reset, out.data());
    } else {
      Run_FirFilter(in.data(), static_cast<int>(in.size()), fir, reset, out.data());
    }
    stream.insert(stream.end(), in.begin(), in.end());
    const std::vector<double> expected = DirectSum(shape.taps, shape.spacing, stream);
    ASSERT_EQ(Bits(out), Bits(std::vector<double>(expected.end() - static_cast<std::ptrdiff_t>(in.size()),
                                                  expected.end())))
        << "call " << call;
    if (reset != 0) stream.clear();
  }
  Free_FirFilter(fir);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FirAgainstDirectSum,
                         ::testing::Values(FirShape{1, {0.7}}, FirShape{1, {0.25, -1.5, 0.125}},
                                           FirShape{3, {1.0}}, FirShape{5, {0.5, 2.0}},
                                           FirShape{7, {-0.05, 0.8, -0.15}},
                                           FirShape{32, {-0.0125, 1.009, -0.1}},
                                           FirShape{4, {0.1, -0.2, 0.3, -0.4, 0.5}}),
                         [](const ::testing::TestParamInfo<FirShape>& shape) {
                           std::string name = "N";
                           name += std::to_string(shape.param.spacing);
                           name += "K";
                           name += std::to_string(shape.param.taps.size());
                           return name;
                         });

}  // namespace
}  // namespace corvane
