#include "host/channels/cascade.h"

#include <gtest/gtest.h>

#include "host/channels/mixed_mode.h"
#include "host/channels/touchstone_channel.h"
#include "tests/host/channels/touchstone_fixtures.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

using testing::Coupled_Pair;
using testing::Line_Abcd;
using testing::Linear_Grid;
using testing::Rlgc;
using testing::S_From_Abcd;
using testing::TempPath;
using testing::Two_Port;
using testing::Write_Touchstone;
using testing::WriteSpec;

Rlgc Even(double length) { return {6.0, 30.0, 380e-9, 2e-12, 110e-12, length}; }
Rlgc Odd(double length) { return {6.0, 30.0, 320e-9, 4e-12, 150e-12, length}; }

// In the order in_p, in_n, out_p, out_n, as the star product takes it.
Network Pair_In_Out(const std::vector<double>& f, double length) {
  return Reorder_Ports(Coupled_Pair(f, Even(length), Odd(length)), {0, 2, 1, 3});
}

double Largest_Difference(const Network& a, const Network& b) {
  double worst = 0.0;
  for (std::size_t i = 0; i < a.values.size(); ++i)
    worst = std::max(worst, std::abs(a.values[i] - b.values[i]));
  return worst;
}

// Two halves of the pair cascade into the whole pair, every entry.
TEST(Cascade, TwoHalvesOfAPairAreTheWholePair) {
  const std::vector<double> f = Linear_Grid(10e6, 25e6, 1600);
  const Network whole = Pair_In_Out(f, 0.4);
  const Network half = Pair_In_Out(f, 0.2);
  EXPECT_LT(Largest_Difference(Cascade({half, half}), whole), 1e-13);
  const Network quarter = Pair_In_Out(f, 0.1);
  EXPECT_LT(Largest_Difference(Cascade({quarter, half, quarter}), whole), 1e-13);
}

// A line whose transmission falls to about 1e-8: T-parameters lose it, the
// star product keeps every digit that matters (relative to |S21|).
TEST(Cascade, KeepsATransmissionOfOneInAHundredMillion) {
  const Rlgc lossy{20.0, 400.0, 350e-9, 20e-12, 140e-12, 1.0};
  Rlgc half = lossy;
  half.length = 0.5;
  const std::vector<double> f = Linear_Grid(1e9, 1e9, 40);
  auto line = [](const Rlgc& p) {
    return [p](double x) { return S_From_Abcd(Line_Abcd(p, x), 50.0, 50.0); };
  };
  const Network whole = Two_Port(f, line(lossy));
  const Network cascade = Cascade({Two_Port(f, line(half)), Two_Port(f, line(half))});
  ASSERT_LT(std::abs(whole.at(f.size() - 1, 1, 0)), 1e-7);
  for (std::size_t k = 0; k < f.size(); ++k) {
    const Complex s21 = whole.at(k, 1, 0);
    EXPECT_LT(std::abs(cascade.at(k, 1, 0) - s21), 1e-10 * std::abs(s21)) << f[k];
    EXPECT_LT(std::abs(cascade.at(k, 0, 0) - whole.at(k, 0, 0)), 1e-13) << f[k];
  }
}

// On different grids the cascade runs on the union of the points in the
// shared range, each file interpolated in magnitude and unwrapped phase.
TEST(Cascade, BringsTheFilesOntoTheirCommonGrid) {
  const Network a = Pair_In_Out(Linear_Grid(10e6, 10e6, 2000), 0.2);   // to 20 GHz
  const Network b = Pair_In_Out(Linear_Grid(0.0, 12.5e6, 1300), 0.2);  // to 16.2375 GHz
  const Network c = Cascade({a, b});
  EXPECT_EQ(c.frequencies.front(), 10e6);
  EXPECT_EQ(c.frequencies.back(), 1299 * 12.5e6);
  const Network exact = Pair_In_Out(c.frequencies, 0.4);
  const std::vector<Complex> got = Sdd21(c, kNumberingB);
  const std::vector<Complex> want = Sdd21(exact, kNumberingB);
  for (std::size_t k = 0; k < got.size(); ++k)
    EXPECT_LT(std::abs(got[k] - want[k]), 1e-3) << c.frequencies[k];
}

TEST(Cascade, RefusesUnlikeNetworks) {
  const Network four = Pair_In_Out(Linear_Grid(1e9, 1e9, 4), 0.1);
  const Network two = Two_Port(Linear_Grid(1e9, 1e9, 4), [](double) {
    return std::array<Complex, 4>{0.0, 1.0, 1.0, 0.0};
  });
  EXPECT_THROW(Cascade({four, two}), std::invalid_argument);
  const Network high = Pair_In_Out(Linear_Grid(10e9, 1e9, 4), 0.1);
  EXPECT_THROW(Cascade({four, high}), std::invalid_argument);
}

struct ChannelRefusal {
  const char* name;
  std::vector<std::string> files;  // written from the networks below by name
  const char* fault;
};

// The channel's refusals name the files.
TEST(TouchstoneChannel, RefusesMismatchedCascades) {
  const std::string four = TempPath("four.s4p");
  const std::string two = TempPath("two.s2p");
  const std::string high = TempPath("high.s4p");
  const std::string eight = TempPath("eight.s8p");
  const auto f = Linear_Grid(1e9, 1e9, 4);
  Write_Touchstone(four, Coupled_Pair(f, Even(0.1), Odd(0.1)), WriteSpec{});
  Write_Touchstone(high, Coupled_Pair(Linear_Grid(10e9, 1e9, 4), Even(0.1), Odd(0.1)), WriteSpec{});
  Write_Touchstone(two,
                   Two_Port(f,
                            [](double) {
                              return std::array<Complex, 4>{0.0, 1.0, 1.0, 0.0};
                            }),
                   WriteSpec{});
  Network big;
  big.ports = 8;
  big.frequencies = f;
  big.values.assign(f.size() * 64, 0.0);
  Write_Touchstone(eight, big, WriteSpec{});
  auto fault = [](std::vector<std::string> files) -> std::string {
    TouchstoneChannelSpec spec;
    spec.through_files = std::move(files);
    try {
      Build_Touchstone_Channel(spec);
    } catch (const TouchstoneError& e) {
      return e.what();
    }
    return "accepted";
  };
  EXPECT_EQ(fault({four, two}),
            two + ": 2 ports, but " + four + " has 4: cascaded files must have the same port count");
  EXPECT_EQ(
      fault({four, high}).rfind("--channel: the frequency ranges of the files do not overlap (" + four, 0),
      0u);
  EXPECT_EQ(fault({eight}),
            eight + ": a 8-port file needs its through ports: --thru-ports IN_P,IN_N,OUT_P,OUT_N");
  EXPECT_EQ(fault({TempPath("missing.s4p")}),
            TempPath("missing.s4p") + ": cannot open the file: No such file or directory");
}

}  // namespace
}  // namespace corvane::amisim
