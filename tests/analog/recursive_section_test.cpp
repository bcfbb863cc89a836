#include "analog/recursive_section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/analog/dpoly_util.h"
#include "tests/analog/section_reference.h"
#include "tests/common/bits.h"

namespace corvane {
namespace {

const std::string kMismatch = "x.poly_length must equal y.poly_length in routine 'Inner_Prod_Dpoly'\n";

using testing_util::Set;
using testing_util::Values;

// A section that releases its arrays when the test ends.
struct Section {
  RecursiveSection s;
  Section(const std::vector<double>& num, const std::vector<double>& den) {
    Init_RecursiveSection(&s);
    Set(&s.num, num);
    Set(&s.den, den);
  }
  ~Section() {
    Free_Dpoly(&s.num);
    Free_Dpoly(&s.den);
    Free_Dpoly(&s.state);
  }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
};

using testing_util::Bits;
using Reference = testing_reference::SectionReference;

TEST(RecursiveSection, StepResponseOfTheFirstOrderLowPass) {
  // 1 / (s + 1) at fs = 1: y_t = 1 - 2 / 3^(t+1).
  Section sec({1.0 / 3.0, 1.0 / 3.0}, {1.0, -1.0 / 3.0});
  EXPECT_DOUBLE_EQ(Run_RecursiveSection(&sec.s, 1.0), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(Run_RecursiveSection(&sec.s, 1.0), 7.0 / 9.0);
  EXPECT_DOUBLE_EQ(Run_RecursiveSection(&sec.s, 1.0), 25.0 / 27.0);
  for (int t = 3; t < 40; ++t) {
    EXPECT_NEAR(Run_RecursiveSection(&sec.s, 1.0), 1.0 - 2.0 / std::pow(3.0, t + 1), 1e-15) << t;
  }
}

TEST(RecursiveSection, OneCoefficientDenominatorIsPureFeedForward) {
  Section sec({0.5, 0.5}, {2.0});
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  double previous = 0.0;
  testing::internal::CaptureStdout();
  for (int t = 0; t < 50; ++t) {
    const double x = u(rng);
    EXPECT_EQ(Run_RecursiveSection(&sec.s, x), 0.25 * x + 0.25 * previous) << t;
    previous = x;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(RecursiveSection, PosMovesDownCircularly) {
  Section sec({1.0, 0.0, 0.0, 0.0}, {1.0, 0.0, 0.0, 0.0});
  EXPECT_EQ(sec.s.state.poly_length, 0);
  Run_RecursiveSection(&sec.s, 1.0);
  EXPECT_EQ(sec.s.state.poly_length, 4);
  EXPECT_EQ(sec.s.pos, 3);
  Run_RecursiveSection(&sec.s, 2.0);
  Run_RecursiveSection(&sec.s, 3.0);
  EXPECT_EQ(sec.s.pos, 1);
  Run_RecursiveSection(&sec.s, 4.0);
  EXPECT_EQ(sec.s.pos, 0);
  // Newest at pos + 1, i samples ago at pos + 1 + i (mod 4).
  EXPECT_EQ(Values(sec.s.state), (std::vector<double>{1.0, 4.0, 3.0, 2.0}));
}

TEST(RecursiveSection, UnequalLengthsReportEverySample) {
  {
    // num shorter than den: the output product mismatches, output 0.0.
    Section sec({1.0, 1.0}, {1.0, 0.5, 0.25});
    testing::internal::CaptureStdout();
    for (int t = 0; t < 3; ++t) EXPECT_EQ(Run_RecursiveSection(&sec.s, 1.0 + t), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kMismatch + kMismatch + kMismatch);
  }
  {
    // den shorter than num but longer than one: the feedback is dropped.
    Section sec({1.0, 10.0, 100.0}, {2.0, 0.5});
    const double in[4] = {2.0, 4.0, 6.0, 8.0};
    const double expected[4] = {1.0, 2.0 + 10.0, 3.0 + 20.0 + 100.0, 4.0 + 30.0 + 200.0};
    testing::internal::CaptureStdout();
    double out[4];
    Run_RecursiveSection_Block(in, 4, &sec.s, out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kMismatch + kMismatch + kMismatch + kMismatch);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(out[t], expected[t]) << t;
  }
}

TEST(RecursiveSection, NewCoefficientLengthRestartsFromRest) {
  Section sec({0.5, 0.5}, {1.0, -0.5});
  for (int t = 0; t < 3; ++t) Run_RecursiveSection(&sec.s, 1.0);
  const std::vector<double> state = Values(sec.s.state);
  const int pos = sec.s.pos;

  // Same length: the state carries over untouched. y = w one sample ago
  // reads back the newest value of the old coefficients' run.
  Set(&sec.s.num, {0.0, 1.0});
  Set(&sec.s.den, {1.0, 0.0});
  EXPECT_EQ(Run_RecursiveSection(&sec.s, 0.0), state[(pos + 1) % 2]);
  EXPECT_NE(state[(pos + 1) % 2], 0.0);

  // Another length: the next sample remakes the state at rest, pos 0.
  Set(&sec.s.num, {1.0, 1.0, 1.0});
  Set(&sec.s.den, {1.0, 0.0, 0.0});
  EXPECT_EQ(Run_RecursiveSection(&sec.s, 5.0), 5.0);
  EXPECT_EQ(sec.s.state.poly_length, 3);
  EXPECT_EQ(sec.s.pos, 2);
  EXPECT_EQ(Values(sec.s.state), (std::vector<double>{5.0, 0.0, 0.0}));
}

TEST(RecursiveSection, CountZeroDoesNothing) {
  Section sec({1.0, 1.0}, {1.0, 0.5});
  double x = 1.0;
  double y = 7.0;
  Run_RecursiveSection_Block(&x, 0, &sec.s, &y);
  EXPECT_EQ(y, 7.0);
  EXPECT_EQ(sec.s.state.poly_length, 0);
}

TEST(RecursiveSection, SecondInitialiserZeroesLengthsOnly) {
  Section sec({1.0, 1.0}, {1.0, 0.5});
  Run_RecursiveSection(&sec.s, 1.0);
  const RecursiveSection owned = sec.s;
  const RecursiveSection r = Reset_RecursiveSection(sec.s);
  EXPECT_EQ(r.num.poly_length, 0);
  EXPECT_EQ(r.den.poly_length, 0);
  EXPECT_EQ(r.state.poly_length, 0);
  EXPECT_EQ(r.pos, 0);
  EXPECT_EQ(r.num.coeffs, owned.num.coeffs);
  EXPECT_EQ(r.den.coeffs, owned.den.coeffs);
  EXPECT_EQ(r.state.coeffs, owned.state.coeffs);
  EXPECT_EQ(sec.s.num.poly_length, 2);  // the section passed in is a copy
}

// Block runs of every length pair the section allows, against the step-by-step
// reference, bit for bit: outputs, ring buffer and pos. The waveform is cut at
// random, the first cut after one sample (the sample that makes the state).
struct LengthCase {
  int num_length;
  int den_length;
  double a0;
};

class RecursiveSectionBlocks : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RecursiveSectionBlocks, MatchReferenceBitForBitUnderAnySplit) {
  const LengthCase c = GetParam();
  std::mt19937_64 rng(1000 + 31 * c.num_length + c.den_length);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> num(c.num_length), den(c.den_length);
  for (double& v : num) v = u(rng);
  den[0] = c.a0;
  // Feedback taps with sum |a[i]| < |a0| / 2 keep the recursion stable.
  for (int i = 1; i < c.den_length; ++i) den[i] = u(rng) * c.a0 / (2.0 * c.den_length);

  constexpr int kSamples = 2000;
  std::vector<double> x(kSamples);
  for (double& v : x) v = u(rng);
  // From rest, -0.0 in gives w = -0.0 and an output summed from +0.0.
  x[0] = -0.0;
  x[1] = -0.0;

  Reference ref{num, den, {}, 0};
  std::vector<double> expected(kSamples);
  for (int t = 0; t < kSamples; ++t) expected[t] = ref.Step(x[t]);

  for (int trial = 0; trial < 4; ++trial) {
    Section sec(num, den);
    std::vector<double> out(x);  // in place
    int t = 0;
    int cut = 1;
    while (t < kSamples) {
      const int count = std::min(cut, kSamples - t);
      if (trial == 3) {
        for (int k = 0; k < count; ++k) out[t + k] = Run_RecursiveSection(&sec.s, out[t + k]);
      } else {
        Run_RecursiveSection_Block(out.data() + t, count, &sec.s, out.data() + t);
      }
      t += count;
      cut = trial == 0 ? kSamples : 1 + static_cast<int>(rng() % (trial == 1 ? 7 : 200));
    }
    int mismatches = 0;
    for (int k = 0; k < kSamples; ++k) mismatches += Bits(out[k]) != Bits(expected[k]);
    EXPECT_EQ(mismatches, 0) << "trial " << trial;
    ASSERT_EQ(sec.s.state.poly_length, static_cast<int>(ref.ring.size()));
    for (std::size_t k = 0; k < ref.ring.size(); ++k)
      EXPECT_EQ(Bits(sec.s.state.coeffs[k]), Bits(ref.ring[k]));
    EXPECT_EQ(sec.s.pos, ref.pos);
  }
}

std::vector<LengthCase> All_Length_Cases() {
  std::vector<LengthCase> cases;
  for (int n = 1; n <= 10; ++n) {
    for (double a0 : {1.0, 1.75}) {
      cases.push_back({n, n, a0});
      if (n > 1) cases.push_back({n, 1, a0});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lengths, RecursiveSectionBlocks, ::testing::ValuesIn(All_Length_Cases()),
                         [](const ::testing::TestParamInfo<LengthCase>& param_info) {
                           const LengthCase& c = param_info.param;
                           return "num" + std::to_string(c.num_length) + "_den" +
                                  std::to_string(c.den_length) + (c.a0 == 1.0 ? "_unit" : "_scaled");
                         });

}  // namespace
}  // namespace corvane
