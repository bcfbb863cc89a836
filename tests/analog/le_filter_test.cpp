#include "analog/le_filter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

#include "tests/analog/section_reference.h"
#include "tests/common/bits.h"
#include "tests/common/case_name.h"
#include "tests/common/transfer_function.h"

namespace corvane {
namespace {

using Complex = std::complex<double>;
using testing_util::Bits;
using testing_util::Eval_S;
using testing_util::Eval_Z;

// The corners' s-domain transfer functions, s in rad/s, highest power first.
struct CornerTable {
  double num[5];
  double den[6];
};
const CornerTable kCorners[3] = {
    {{2.8e10, 1.054e22, 1.24e34, 1.008e45, 1.63e55}, {1.0, 8.055e11, 2.386e23, 2.909e34, 1.286e45, 1.628e55}},
    {{4.405e10, 2.563e22, 9.933e33, 6.574e44, 9.279e54},
     {1.0, 5.985e11, 1.603e23, 1.852e34, 7.828e44, 9.206e54}},
    {{-3.297e9, 1.806e22, -9.245e32, 2.087e45, 1.075e56},
     {1.0, 2.975e11, 1.742e23, 4.381e34, 4.21e45, 1.076e56}},
};

// A transmitter-like rate: 10 Gbit/s at 32 samples per bit, fs = 320 GHz.
constexpr double kBitTime = 1e-10;
constexpr int kSamplesPerBit = 32;

struct FilterDeleter {
  void operator()(LeFilter* f) const { Free_LeFilter(f); }
};
using FilterPtr = std::unique_ptr<LeFilter, FilterDeleter>;

FilterPtr Built(int corner) {
  FilterPtr f(New_LeFilter(1.0 / kBitTime, kSamplesPerBit, 1.0, corner));
  Build_LeFilter(f.get());
  return f;
}

TEST(LeFilter, ConstructorFillsTheCornerTables) {
  FilterPtr f(New_LeFilter(2.5e10, 16, 1.0, 1));
  EXPECT_EQ(f->bypass, 0);
  EXPECT_EQ(f->le_type, 1);
  EXPECT_EQ(f->corner, 1);
  EXPECT_EQ(f->bit_rate, 2.5e10);
  EXPECT_EQ(f->samples_per_bit, 16);
  EXPECT_EQ(f->spare, 1.0);
  ASSERT_EQ(f->num_s_length, 5);
  ASSERT_EQ(f->den_s_length, 6);
  EXPECT_EQ(std::vector<double>(f->num_s, f->num_s + 5),
            (std::vector<double>{4.405e10, 2.563e22, 9.933e33, 6.574e44, 9.279e54}));
  EXPECT_EQ(std::vector<double>(f->den_s, f->den_s + 6),
            (std::vector<double>{1.0, 5.985e11, 1.603e23, 1.852e34, 7.828e44, 9.206e54}));
  EXPECT_EQ(f->section.num.poly_length, 0);
  EXPECT_EQ(f->section.den.poly_length, 0);
  EXPECT_EQ(f->section.state.poly_length, 0);
  EXPECT_EQ(f->section.pos, 0);

  for (int corner : {-1, 3}) {
    FilterPtr g(New_LeFilter(1e10, 8, 1.0, corner));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g->num_s[i], 0.0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g->den_s[i], 0.0);
  }
}

class LeFilterCorner : public ::testing::TestWithParam<int> {};

TEST_P(LeFilterCorner, TablesMatchTheCorner) {
  const int corner = GetParam();
  FilterPtr f(New_LeFilter(1e10, 8, 1.0, corner));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f->num_s[i], kCorners[corner].num[i]) << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f->den_s[i], kCorners[corner].den[i]) << i;
}

TEST_P(LeFilterCorner, BuildGivesSixAndSixWithTheCornersDcGain) {
  const int corner = GetParam();
  const double dc_gain = kCorners[corner].num[4] / kCorners[corner].den[5];
  FilterPtr f = Built(corner);
  ASSERT_EQ(f->section.num.poly_length, 6);
  ASSERT_EQ(f->section.den.poly_length, 6);
  EXPECT_EQ(f->section.den.coeffs[0], 1.0);
  double num_sum = 0.0, den_sum = 0.0;
  for (int i = 0; i < 6; ++i) {
    num_sum += f->section.num.coeffs[i];
    den_sum += f->section.den.coeffs[i];
  }
  EXPECT_NEAR(num_sum / den_sum, dc_gain, 1e-9 * dc_gain);
}

TEST_P(LeFilterCorner, ResponseIsTheCornersAnalogResponseOnTheWarpedAxis) {
  // H_z(e^{j w T}) = H_s(j 2 fs tan(w T / 2)), relative 1e-8, up to a
  // quarter of the sample rate.
  const int corner = GetParam();
  FilterPtr f = Built(corner);
  const double fs = kSamplesPerBit / kBitTime;
  for (double wt : {1e-4, 1e-3, 0.01, 0.05, 0.1, 0.3, 0.6, 1.0, 1.57}) {
    const Complex z = std::polar(1.0, wt);
    const Complex h_z = Eval_Z(f->section.num, z) / Eval_Z(f->section.den, z);
    const Complex s(0.0, 2.0 * fs * std::tan(wt / 2.0));
    const Complex h_s = Eval_S(kCorners[corner].num, 5, s) / Eval_S(kCorners[corner].den, 6, s);
    EXPECT_LE(std::abs(h_z - h_s), 1e-8 * std::abs(h_s)) << "wT " << wt;
  }
}

TEST_P(LeFilterCorner, ConstantInputSettlesAtTheDcGain) {
  const int corner = GetParam();
  const double dc_gain = kCorners[corner].num[4] / kCorners[corner].den[5];
  FilterPtr f = Built(corner);
  const double v = 0.8;
  // Corner 2 has a lightly damped pole pair and rings for tens of thousands
  // of samples at this rate; 100000 samples settle every corner.
  std::vector<double> wave(100000, v);
  Run_LeFilter_Block(wave.data(), static_cast<int>(wave.size()), f.get(), wave.data());
  for (std::size_t t = wave.size() - 100; t < wave.size(); ++t) {
    EXPECT_NEAR(wave[t], v * dc_gain, 1e-9) << t;
  }
  EXPECT_NE(wave[0], v);  // it does filter
}

TEST_P(LeFilterCorner, BlocksMatchTheStepModelUnderAnySplit) {
  const int corner = GetParam();
  FilterPtr block = Built(corner);
  FilterPtr single = Built(corner);
  testing_reference::SectionReference ref{
      std::vector<double>(block->section.num.coeffs, block->section.num.coeffs + 6),
      std::vector<double>(block->section.den.coeffs, block->section.den.coeffs + 6),
      {},
      0};
  std::mt19937_64 rng(77 + corner);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  constexpr int kSamples = 5000;
  std::vector<double> x(kSamples);
  for (double& v : x) v = u(rng) > 0.0 ? 1.0 : -1.0;  // NRZ-like steps
  std::vector<double> out(kSamples);
  int t = 0;
  int cut = 1;  // the first block is the sample that makes the state
  while (t < kSamples) {
    const int count = std::min(cut, kSamples - t);
    Run_LeFilter_Block(x.data() + t, count, block.get(), out.data() + t);
    t += count;
    cut = 1 + static_cast<int>(rng() % 300);
  }
  int mismatches = 0;
  for (int k = 0; k < kSamples; ++k) {
    const double expected = ref.Step(x[k]);
    mismatches += Bits(out[k]) != Bits(expected);
    mismatches += Bits(Run_LeFilter(single.get(), x[k])) != Bits(expected);
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(block->section.pos, ref.pos);
  EXPECT_EQ(single->section.pos, ref.pos);
}

INSTANTIATE_TEST_SUITE_P(Corners, LeFilterCorner, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& row) {
                           const int p = row.param;
                           return corvane::testing_util::Case_Name(row.index, "corner" + std::to_string(p));
                         });

TEST(LeFilter, BypassPassesSamplesAndFreezesTheState) {
  FilterPtr f = Built(0);
  FilterPtr straight = Built(0);
  for (int t = 0; t < 10; ++t) {
    EXPECT_EQ(Run_LeFilter(f.get(), 1.0), Run_LeFilter(straight.get(), 1.0));
  }
  const std::vector<double> state(f->section.state.coeffs, f->section.state.coeffs + 6);
  const int pos = f->section.pos;

  f->bypass = 1;
  const double in[4] = {0.25, -3.0, 1e300, -0.0};
  double out[4];
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Bits(Run_LeFilter(f.get(), in[k])), Bits(in[k]));
  Run_LeFilter_Block(in, 4, f.get(), out);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Bits(out[k]), Bits(in[k]));
  EXPECT_EQ(std::vector<double>(f->section.state.coeffs, f->section.state.coeffs + 6), state);
  EXPECT_EQ(f->section.pos, pos);

  f->bypass = 0;
  for (int t = 0; t < 10; ++t) {
    EXPECT_EQ(Run_LeFilter(f.get(), 1.0), Run_LeFilter(straight.get(), 1.0));
  }
}

TEST(LeFilter, KindZeroBuildsNothingAndPassesSamples) {
  FilterPtr f(New_LeFilter(1e10, 32, 1.0, 2));
  f->le_type = 0;
  Build_LeFilter(f.get());
  EXPECT_EQ(f->section.num.poly_length, 0);
  EXPECT_EQ(f->section.den.poly_length, 0);
  const double in[3] = {0.5, -2.0, 7.25};
  double out[3];
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Run_LeFilter(f.get(), in[k]), in[k]);
  Run_LeFilter_Block(in, 3, f.get(), out);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], in[k]);
  EXPECT_EQ(f->section.state.poly_length, 0);
}

TEST(LeFilter, BuildingAgainKeepsLengthsAndState) {
  FilterPtr f = Built(1);
  for (int t = 0; t < 7; ++t) Run_LeFilter(f.get(), 1.0);
  const double* state = f->section.state.coeffs;
  const std::vector<double> num(f->section.num.coeffs, f->section.num.coeffs + 6);
  Build_LeFilter(f.get());
  EXPECT_EQ(std::vector<double>(f->section.num.coeffs, f->section.num.coeffs + 6), num);
  EXPECT_EQ(f->section.state.coeffs, state);
  EXPECT_EQ(f->section.pos, 6 - 7 % 6);
}

TEST(LeFilter, NothingPrintedInNormalUse) {
  testing::internal::CaptureStdout();
  FilterPtr f = Built(2);
  double wave[64];
  for (double& v : wave) v = 1.0;
  Run_LeFilter_Block(wave, 64, f.get(), wave);
  Run_LeFilter(f.get(), 0.0);
  f.reset();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The kind messages go to standard output; the death tests route it to
// standard error, which is what they observe.
void Stdout_To_Stderr() {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

TEST(LeFilterDeathTest, UnknownKindEndsTheProcess) {
  FilterPtr f = Built(0);
  f->le_type = 2;
  EXPECT_EXIT(
      {
        Stdout_To_Stderr();
        Build_LeFilter(f.get());
      },
      ::testing::ExitedWithCode(1), ::testing::Eq("Invalid setting RX EQ = 2\n"));
  EXPECT_EXIT(
      {
        Stdout_To_Stderr();
        Run_LeFilter(f.get(), 1.0);
      },
      ::testing::ExitedWithCode(1), ::testing::Eq("Invalid le type \n"));
  f->le_type = -7;
  EXPECT_EXIT(
      {
        Stdout_To_Stderr();
        double x = 1.0;
        Run_LeFilter_Block(&x, 1, f.get(), &x);
      },
      ::testing::ExitedWithCode(1), ::testing::Eq("Invalid le type \n"));
  // A bypassed filter never looks at its kind.
  f->bypass = 1;
  EXPECT_EQ(Run_LeFilter(f.get(), 3.0), 3.0);
}

}  // namespace
}  // namespace corvane
