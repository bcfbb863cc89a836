#include "host/channels/overlap_add.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/common/case_name.h"

namespace corvane::amisim {
namespace {

std::vector<double> Signal(std::size_t n, double seed) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(seed * static_cast<double>(i) + 0.1 * seed) + 0.3;
  return x;
}

// y[i] = sum_j k[j] x[i - j], written out directly.
std::vector<double> DirectConvolution(const std::vector<double>& x, const std::vector<double>& k) {
  std::vector<double> y(x.size(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    for (std::size_t j = 0; j < k.size() && j <= i; ++j) y[i] += k[j] * x[i - j];
  }
  return y;
}

struct SplitCase {
  std::size_t kernel_length;
  std::vector<std::size_t> pieces;  // sizes of consecutive pushes, repeated until the signal is used up
};

class OverlapAddTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(OverlapAddTest, EqualsTheDirectSumForAnySplit) {
  const SplitCase& c = GetParam();
  const std::vector<double> kernel = Signal(c.kernel_length, 0.37);
  const std::vector<double> x = Signal(9000, 1.3);
  std::vector<double> y;
  OverlapAdd conv(kernel, [&](const double* out, std::size_t n) { y.insert(y.end(), out, out + n); });
  std::size_t at = 0;
  for (std::size_t p = 0; at < x.size(); ++p) {
    const std::size_t n = std::min(c.pieces[p % c.pieces.size()], x.size() - at);
    conv.Push(x.data() + at, n);
    at += n;
  }
  conv.Flush();
  const std::vector<double> expected = DirectConvolution(x, kernel);
  ASSERT_EQ(y.size(), x.size());
  double scale = 0.0;
  for (const double v : expected) scale = std::max(scale, std::fabs(v));
  for (std::size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], expected[i], 1e-12 * scale) << i;
}

INSTANTIATE_TEST_SUITE_P(Splits, OverlapAddTest,
                         ::testing::Values(SplitCase{1, {9000}}, SplitCase{7, {1}}, SplitCase{300, {3}},
                                           SplitCase{300, {1024}}, SplitCase{2048, {1000, 1, 4095, 17}},
                                           SplitCase{2048, {9000}}),
                         [](const ::testing::TestParamInfo<SplitCase>& row) {
                           const auto& p = row.param;
                           return corvane::testing_util::Case_Name(
                               row.index, "kernel_" + std::to_string(p.kernel_length) + "_pieces_" +
                                              std::to_string(p.pieces.size()));
                         });

TEST(OverlapAdd, FlushWithNothingPendingHandsOverNothing) {
  std::size_t handed = 0;
  OverlapAdd conv(std::vector<double>{1.0, 0.5}, [&](const double*, std::size_t n) { handed += n; });
  conv.Flush();
  EXPECT_EQ(handed, 0u);
  const double x[3] = {1.0, 2.0, 3.0};
  conv.Push(x, 3);
  EXPECT_EQ(handed, 0u);  // not a whole segment yet
  conv.Flush();
  EXPECT_EQ(handed, 3u);
}

// With worker threads, and through Begin_Write/End_Write, the output is the
// single-threaded one bit for bit, whatever the pieces.
TEST(OverlapAdd, WorkersAndInPlaceWritesChangeNoBit) {
  const std::vector<double> kernel = Signal(700, 0.37);
  const std::vector<double> x = Signal(40000, 1.3);
  auto run = [&](int workers, std::size_t piece, bool in_place) {
    std::vector<double> y;
    OverlapAdd conv(
        kernel, [&](const double* out, std::size_t n) { y.insert(y.end(), out, out + n); }, workers);
    for (std::size_t at = 0; at < x.size(); at += piece) {
      const std::size_t n = std::min(piece, x.size() - at);
      if (in_place) {
        double* room = conv.Begin_Write(n);
        std::copy(x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at + n), room);
        conv.End_Write(n);
      } else {
        conv.Push(x.data() + at, n);
      }
    }
    conv.Flush();
    return y;
  };
  const std::vector<double> reference = run(0, x.size(), false);
  ASSERT_EQ(reference.size(), x.size());
  for (const int workers : {1, 4}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}, std::size_t{5000}}) {
      for (const bool in_place : {false, true}) {
        const std::vector<double> y = run(workers, piece, in_place);
        EXPECT_EQ(std::memcmp(y.data(), reference.data(), y.size() * sizeof(double)), 0)
            << workers << " workers, pieces of " << piece << (in_place ? ", in place" : "");
        EXPECT_EQ(y.size(), reference.size());
      }
    }
  }
}

// A sink that throws stops the pipeline: the exception comes out of Push or
// Flush on the caller's thread, and nothing hangs.
TEST(OverlapAdd, SinkFailureReachesTheCaller) {
  const std::vector<double> kernel(100, 0.01);
  const std::vector<double> x(100000, 1.0);
  for (const int workers : {0, 2}) {
    OverlapAdd conv(
        kernel, [](const double*, std::size_t) { throw std::runtime_error("disk full"); }, workers);
    EXPECT_THROW(
        {
          for (std::size_t at = 0; at < x.size(); at += 512) conv.Push(x.data() + at, 512);
          conv.Flush();
        },
        std::runtime_error)
        << workers;
  }
}

}  // namespace
}  // namespace corvane::amisim
