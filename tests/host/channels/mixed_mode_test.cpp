#include "host/channels/mixed_mode.h"

#include <gtest/gtest.h>

#include "host/channels/touchstone_channel.h"
#include "tests/host/channels/touchstone_fixtures.h"

namespace corvane::amisim {
namespace {

using testing::Coupled_Pair;
using testing::Linear_Grid;
using testing::Rlgc;

// Sdd21 as M S M^-1 written out with the +-1/sqrt(2) pairing matrix, for
// ports in the order (in_p, in_n, out_p, out_n).
Complex Sdd21_By_Matrix(const Network& n, std::size_t k, const ThruPorts& p) {
  const int idx[4] = {p.in_p - 1, p.in_n - 1, p.out_p - 1, p.out_n - 1};
  const double r = 1.0 / std::sqrt(2.0);
  // Row 1 of M (differential at the output): r (e_out_p - e_out_n); column 0 of M^-1 = M^T: r (e_in_p -
  // e_in_n).
  const double out_w[4] = {0.0, 0.0, r, -r};
  const double in_w[4] = {r, -r, 0.0, 0.0};
  Complex sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) sum += out_w[i] * n.at(k, idx[i], idx[j]) * in_w[j];
  }
  return sum;
}

TEST(MixedMode, Sdd21IsTheDifferentialEntryOfTheModalMatrix) {
  const std::vector<double> f = Linear_Grid(0.0, 1e9, 20);
  const Network a = Coupled_Pair(f, Rlgc{5.0, 20.0, 380e-9, 1e-12, 110e-12, 0.1},
                                 Rlgc{5.0, 20.0, 320e-9, 3e-12, 150e-12, 0.1});
  const Network b = Reorder_Ports(a, {0, 2, 1, 3});
  const std::vector<Complex> ha = Sdd21(a, kNumberingA);
  const std::vector<Complex> hb = Sdd21(b, kNumberingB);
  for (std::size_t k = 0; k < f.size(); ++k) {
    EXPECT_LT(std::abs(ha[k] - Sdd21_By_Matrix(a, k, kNumberingA)), 1e-15);
    EXPECT_EQ(ha[k], hb[k]);
  }
}

// The numbering follows the through paths, even with strong coupling inside
// the pair.
TEST(MixedMode, DetectsTheNumberingFromTheThroughPaths) {
  const std::vector<double> f = Linear_Grid(10e6, 1e9, 5);
  const Network a =
      Coupled_Pair(f, Rlgc{5.0, 0.0, 500e-9, 0.0, 80e-12, 0.2}, Rlgc{5.0, 0.0, 250e-9, 0.0, 200e-12, 0.2});
  EXPECT_EQ(Detect_Thru_Ports(a), kNumberingA);
  EXPECT_EQ(Detect_Thru_Ports(Reorder_Ports(a, {0, 2, 1, 3})), kNumberingB);
}

TEST(MixedMode, PortListsParse) {
  EXPECT_EQ(Parse_Ports("1,3,2,4"), kNumberingA);
  EXPECT_EQ(Parse_Ports("5,6,11,12"), (ThruPorts{5, 6, 11, 12}));
  for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "1,1,2,3", "0,1,2,3", "a,b,c,d", "1,2,,3", "1, 2,3,4"}) {
    EXPECT_FALSE(Parse_Ports(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace corvane::amisim
