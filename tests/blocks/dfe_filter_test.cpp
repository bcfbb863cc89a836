#include "blocks/dfe_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/blocks/block_test_util.h"

namespace corvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct DfeSettings {
  std::vector<double> taps;
  int samples_per_bit = 1;
  double tap_min = -1.0;
  double tap_max = 1.0;
  double resolution = 0.25;
  const char* mode = "fixed";
  double gain = 0.0;
};

// Owns one DfeFilter for the length of a test.
class Dfe {
 public:
  explicit Dfe(const DfeSettings& s)
      : filter_(New_DfeFilter(static_cast<int>(s.taps.size()), s.taps.data(), s.samples_per_bit, s.tap_min,
                              s.tap_max, s.resolution, s.mode, s.gain, message_, sizeof message_)) {}
  ~Dfe() { Free_DfeFilter(filter_); }
  Dfe(const Dfe&) = delete;
  Dfe& operator=(const Dfe&) = delete;

  std::vector<double> Impulse(const std::vector<double>& in, double scale) const {
    std::vector<double> out(in.size(), 42.0);
    Run_DfeFilter(in.data(), static_cast<int>(in.size()), filter_, 1, scale, nullptr, out.data());
    return out;
  }
  std::vector<double> Wave(const std::vector<double>& in, const std::vector<double>& decisions) const {
    std::vector<double> out(in.size(), 42.0);
    Run_DfeFilter(in.data(), static_cast<int>(in.size()), filter_, 0, 0.0, decisions.data(), out.data());
    return out;
  }
  std::vector<double> Taps() const { return {filter_.taps, filter_.taps + filter_.num_taps}; }

  const DfeFilter& operator*() const { return filter_; }
  std::string Message() const { return message_; }

 private:
  char message_[256] = "";
  DfeFilter filter_;
};

using testing_util::Bits;

TEST(DfeFilter, ModeOffPassesBothFlowsThroughAndNeverAdapts) {
  for (const char* mode : {"off", "Adapt"}) {
    DfeSettings s;
    s.taps = {0.3, -0.7};
    s.mode = mode;
    s.gain = 0.5;
    const Dfe dfe(s);
    EXPECT_EQ((*dfe).mode, 0);
    const std::vector<double> in = {0.0, 1.0, -0.5, 0.2, -0.0, 3.0};
    EXPECT_EQ(Bits(dfe.Impulse(in, 1.0)), Bits(in)) << mode;
    EXPECT_EQ(Bits(dfe.Wave(in, {1.0, -1.0})), Bits(in)) << mode;
    EXPECT_EQ(dfe.Taps(), (std::vector<double>{0.3, -0.7})) << mode;
  }
  DfeSettings s;
  s.mode = "Adapt";
  EXPECT_EQ(Dfe(s).Message(), "**Warning** Control mode Adapt not recognized. Defaulting to \"off\".\n");
}

struct ImpulseCase {
  const char* name;
  std::vector<double> in;
  int spacing;
  std::vector<double> taps;
  double scale;
  std::vector<double> expected;
};

class DfeImpulse : public ::testing::TestWithParam<ImpulseCase> {};

TEST_P(DfeImpulse, AddsScaledTapsWholeBitsAfterTheMainCursor) {
  const ImpulseCase& c = GetParam();
  for (const char* mode : {"fixed", "auto"}) {  // taps never adapt in this flow
    DfeSettings s;
    s.taps = c.taps;
    s.samples_per_bit = c.spacing;
    s.mode = mode;
    s.gain = 1.0;
    s.tap_min = -0.01;
    s.tap_max = 0.01;
    const Dfe dfe(s);
    EXPECT_EQ(Bits(dfe.Impulse(c.in, c.scale)), Bits(c.expected)) << mode;
    EXPECT_EQ(dfe.Taps(), c.taps) << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DfeImpulse,
    ::testing::Values(
        ImpulseCase{
            "Example", {0, 1, 0.5, 0.2, 0, 0, 0, 0}, 2, {-0.1, -0.05}, 1.0, {0, 1, 0.5, 0.1, 0, -0.05, 0, 0}},
        ImpulseCase{"CursorLastWraps", {0.1, 0.2, 0.3, -0.9}, 1, {1.0, 2.0}, 2.0, {0.6, 1.2, 0.3, -0.9}},
        ImpulseCase{"FirstOfEqualMagnitudes", {-2, 2, 1}, 1, {10.0}, 1.0, {-2, 12, 1}},
        ImpulseCase{"WrapsMoreThanOnce", {4, 0, 0}, 5, {1.0, 2.0}, 1.0, {4, 2, 1}},  // 5 mod 3, 10 mod 3
        ImpulseCase{"ZeroSpacingLandsOnTheCursor", {0, 1, 0}, 0, {0.25, 0.5}, 1.0, {0, 1.75, 0}},
        ImpulseCase{
            "ScaleDivides", {0, 1, 0}, 1, {-0.1, 0.05}, 10.0, {0.005, 1, -0.01}},  // not * (1 / scale)
        ImpulseCase{"SingleSample", {-3}, 4, {1.0, 1.0}, 4.0, {-2.5}},
        ImpulseCase{"NaNIsNeverTheCursor", {kNaN, 0.5, 0}, 1, {1.0}, 1.0, {kNaN, 0.5, 1}},
        // No sample of nonzero magnitude: no main cursor, no tap.
        ImpulseCase{"AllZeros", {0, -0.0, 0}, 1, {1.0}, 1.0, {0, -0.0, 0}},
        ImpulseCase{"AllNaN", {kNaN, kNaN}, 1, {1.0}, 1.0, {kNaN, kNaN}},
        // A negative spacing is outside the limits: no tap, no stray index.
        ImpulseCase{"NegativeSpacingAddsNothing", {0, 1, 0, 0}, -1, {1.0, 1.0}, 1.0, {0, 1, 0, 0}},
        ImpulseCase{"NoTaps", {0, 1, 0}, 1, {}, 1.0, {0, 1, 0}}),
    [](const ::testing::TestParamInfo<ImpulseCase>& c) { return std::string(c.param.name); });

TEST(DfeFilter, TimeDomainQuantisesTapsDownOntoTheGrid) {
  struct Case {
    double tap;
    double applied;
  };
  for (const Case& c : {Case{0.6, 0.5}, Case{-0.6, -0.75}, Case{0.5, 0.5}, Case{-0.25, -0.25},
                        Case{0.24, 0.0}, Case{-0.01, -0.25}}) {
    DfeSettings s;
    s.taps = {c.tap, 0.0};
    const Dfe dfe(s);
    const std::vector<double> out = dfe.Wave({1.0, -2.0}, {1.0, -1.0});
    EXPECT_EQ(out, (std::vector<double>{1.0 + c.applied, -2.0 + c.applied})) << c.tap;
    const std::vector<double> by_second = dfe.Wave({1.0}, {0.0, -1.0});
    EXPECT_EQ(by_second[0], 1.0) << c.tap;                     // the second tap quantises 0.0 to 0.0
    EXPECT_EQ(dfe.Taps(), (std::vector<double>{c.tap, 0.0}));  // mode 1 never adapts
  }
}

TEST(DfeFilter, AdaptationIsClampedToTheBounds) {
  DfeSettings s;
  s.taps = {0.0};
  s.tap_min = -0.2;
  s.tap_max = 0.2;
  s.mode = "auto";
  s.gain = 1.0;
  {
    // tap = 0 - 1 * y * 1 with y = x: 0.3 would give -0.3, -0.25 would give 0.25.
    const Dfe dfe(s);
    dfe.Wave({0.3}, {1.0});
    EXPECT_EQ(dfe.Taps()[0], -0.2);
    dfe.Wave({0.0}, {0.0});
    EXPECT_EQ(dfe.Taps()[0], -0.2);  // a zero decision leaves it
    const Dfe other(s);
    other.Wave({-0.25}, {1.0});
    EXPECT_EQ(other.Taps()[0], 0.2);
    other.Wave({-0.1}, {1.0});  // applied as 0.0; -0.1 takes it to 0.3: clamped again
    EXPECT_EQ(other.Taps()[0], 0.2);
    other.Wave({0.1}, {1.0});  // 0.2 - 0.1 inside the bounds
    EXPECT_EQ(other.Taps()[0], 0.2 - 0.1);
  }
  {
    // Initial taps outside the bounds apply as they are until the first update.
    s.taps = {0.5};
    s.gain = 0.0;
    const Dfe dfe(s);
    EXPECT_EQ(dfe.Wave({1.0, 1.0}, {1.0}), (std::vector<double>{1.5, 1.0}));  // 0.5, then q(0.2) = 0
    EXPECT_EQ(dfe.Taps()[0], 0.2);
    s.mode = "fixed";
    const Dfe fixed(s);
    EXPECT_EQ(fixed.Wave({1.0, 1.0}, {1.0}), (std::vector<double>{1.5, 1.5}));
    EXPECT_EQ(fixed.Taps()[0], 0.5);
  }
}

// Direct form of the time-domain flow, written out per sample.
void Reference_Wave(std::vector<double>& taps, const std::vector<double>& d, double res, double gain,
                    double lo, double hi, bool adapt, std::vector<double>& x) {
  for (double& y : x) {
    for (std::size_t k = 0; k < taps.size(); ++k) y = y + res * std::floor(taps[k] / res) * d[k];
    if (!adapt) continue;
    for (std::size_t k = 0; k < taps.size(); ++k) {
      double t = taps[k] - gain * y * d[k];
      t = t < lo ? lo : t;
      t = t > hi ? hi : t;
      taps[k] = t;
    }
  }
}

// Random blocks with fresh decisions per block, alternately through two copies
// of one record and in place: outputs and taps match the direct form bit for bit.
TEST(DfeFilter, TimeDomainMatchesTheDirectFormAcrossBlocksAndCopies) {
  std::mt19937_64 rng(21);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::uniform_int_distribution<int> size(0, 40);
  for (const char* mode : {"fixed", "auto", "adapt"}) {
    DfeSettings s;
    s.taps = {0.31, -0.12, 0.07, -0.04, 0.26};
    s.tap_min = -0.15;
    s.tap_max = 0.3;
    s.resolution = 1.0 / 64.0;
    s.mode = mode;
    s.gain = 0.02;
    const Dfe dfe(s);
    const DfeFilter copies[2] = {*dfe, *dfe};
    std::vector<double> taps = s.taps;
    const bool adapt = std::string(mode) != "fixed";
    for (int block = 0; block < 60; ++block) {
      // Decisions of +-1, +-0.5 or any level, so that the order of the
      // products in the update shows.
      std::vector<double> d(5);
      for (double& v : d) {
        const double level = block % 3 == 0 ? 1.0 : block % 3 == 1 ? 0.5 : std::fabs(value(rng));
        v = value(rng) < 0.0 ? -level : level;
      }
      std::vector<double> x(static_cast<std::size_t>(size(rng)));
      for (double& v : x) v = value(rng);
      std::vector<double> expected = x;
      Reference_Wave(taps, d, s.resolution, s.gain, s.tap_min, s.tap_max, adapt, expected);
      Run_DfeFilter(x.data(), static_cast<int>(x.size()), copies[block % 2], 0, 0.0, d.data(), x.data());
      ASSERT_EQ(Bits(x), Bits(expected)) << mode << " block " << block;
      ASSERT_EQ(Bits(dfe.Taps()), Bits(taps)) << mode << " block " << block;
    }
    if (adapt) {
      EXPECT_NE(dfe.Taps(), s.taps);
    }
  }
}

TEST(DfeFilter, ZeroResolutionPassesTheWaveThroughWithOneWarning) {
  for (const char* mode : {"fixed", "auto", "adapt"}) {
    DfeSettings s;
    s.taps = {0.5, 0.25};
    s.resolution = 0.0;
    s.mode = mode;
    s.gain = 1.0;
    const Dfe dfe(s);
    const std::string message = dfe.Message();
    EXPECT_EQ(message.rfind("**Warning** ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    const std::vector<double> in = {1.0, -1.0, 0.5};
    EXPECT_EQ(dfe.Wave(in, {1.0, 1.0}), in) << mode;
    EXPECT_EQ(dfe.Taps(), s.taps) << mode;
    // The statistical flow does not quantise, so it still works.
    EXPECT_EQ(dfe.Impulse({0, 1, 0, 0}, 1.0), (std::vector<double>{0, 1, 0.5, 0.25})) << mode;
  }
  DfeSettings s;
  s.resolution = 0.0;
  s.mode = "off";
  EXPECT_EQ(Dfe(s).Message(), "");
  s.mode = "fixed";
  s.resolution = 0.25;
  EXPECT_EQ(Dfe(s).Message(), "");

  char small[20] = "kept";
  const DfeFilter quiet = New_DfeFilter(1, nullptr, 1, -1.0, 1.0, 0.0, "fixed", 0.0, small, 20);
  EXPECT_EQ(std::string(small), "kept");
  Free_DfeFilter(quiet);
}

TEST(DfeFilter, CountsBelowOneAndTapCountsOfZeroOrLessTouchNothing) {
  DfeSettings s;
  s.taps = {0.5};
  const Dfe dfe(s);
  double sentinel[2] = {7.0, 8.0};
  const double in[2] = {1.0, 2.0};
  for (int count : {0, -5}) {
    Run_DfeFilter(in, count, *dfe, 1, 1.0, nullptr, sentinel);
    Run_DfeFilter(in, count, *dfe, 0, 0.0, in, sentinel);
  }
  EXPECT_EQ(sentinel[0], 7.0);
  EXPECT_EQ(sentinel[1], 8.0);

  for (int num_taps : {0, -3}) {
    const DfeFilter none = New_DfeFilter(num_taps, nullptr, 1, -1.0, 1.0, 0.25, "adapt", 1.0, nullptr, 0);
    double x[3] = {0.0, 1.0, 0.5};
    Run_DfeFilter(x, 3, none, 1, 1.0, nullptr, x);
    Run_DfeFilter(x, 3, none, 0, 0.0, nullptr, x);
    EXPECT_EQ(x[1], 1.0);
    EXPECT_EQ(x[2], 0.5);
    Free_DfeFilter(none);
  }

  const DfeFilter zeros = New_DfeFilter(3, nullptr, 2, -1.0, 1.0, 0.25, "fixed", 0.0, nullptr, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(zeros.taps[k], 0.0);
  Free_DfeFilter(zeros);
}

}  // namespace
}  // namespace corvane
