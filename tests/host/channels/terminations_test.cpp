#include "host/channels/terminations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "host/channels/mixed_mode.h"
#include "tests/host/channels/touchstone_fixtures.h"

namespace corvane::amisim {
namespace {

using testing::Coupled_Pair;
using testing::Linear_Grid;
using testing::Rlgc;

// A differential pair of series resistors r a leg (numbering B: 1->3,
// 2->4) on a few frequencies; r = 0 is an ideal thru. A series impedance
// between 50-ohm ports: S11 = r / (r + 100), S21 = 100 / (r + 100).
Network Series_Pad(double r) {
  Network n;
  n.ports = 4;
  n.frequencies = {0.0, 1e9, 5e9};
  n.values.assign(n.frequencies.size() * 16, Complex(0.0, 0.0));
  for (std::size_t k = 0; k < n.size(); ++k) {
    for (const auto& [a, b] : {std::pair{0, 2}, std::pair{1, 3}}) {
      n.at(k, a, a) = n.at(k, b, b) = r / (r + 2.0 * kReferenceOhms);
      n.at(k, a, b) = n.at(k, b, a) = 2.0 * kReferenceOhms / (r + 2.0 * kReferenceOhms);
    }
  }
  return n;
}

// A resistive divider: open-circuit source scale v behind rs, series r, load
// rl, a leg each; T = 2 V(load) / V(source) = v 2 rl / (rs + r + rl).
TEST(TerminatedTransfer, ResistivePadsGiveTheDividerAtEveryFrequency) {
  struct Case {
    double pad, v, rs, rl;
  } const cases[] = {
      {0.0, 1.0, 50.0, 50.0},  {0.0, 1.0, 0.0, 50.0},  {0.0, 0.8, 25.0, 100.0},
      {20.0, 1.0, 50.0, 50.0}, {20.0, 0.5, 40.0, 1e9}, {150.0, 1.2, 0.0, 75.0},
  };
  for (const Case& c : cases) {
    const std::vector<Complex> t = Terminated_Transfer(Series_Pad(c.pad), Terminations{c.v, c.rs, c.rl});
    const double want = c.v * 2.0 * c.rl / (c.rs + c.pad + c.rl);
    for (const Complex& x : t) {
      EXPECT_NEAR(x.real(), want, 1e-9 * want) << c.pad << " " << c.rs << " " << c.rl;
      EXPECT_NEAR(x.imag(), 0.0, 1e-12);
    }
  }
}

// Between 50-ohm ends the transfer is Sdd21, also for a pair with mode
// conversion (unequal legs); a 2-port's follows the textbook formula
// S21 (1 + GL)(1 - GS) / ((1 - S11 GS)(1 - S22 GL) - S12 S21 GS GL).
TEST(TerminatedTransfer, AgreesWithSdd21AndTheTwoPortFormula) {
  Network pair =
      Reorder_Ports(Coupled_Pair(Linear_Grid(10e6, 50e6, 200), Rlgc{6.0, 30.0, 380e-9, 2e-12, 110e-12, 0.1},
                                 Rlgc{6.0, 30.0, 320e-9, 4e-12, 150e-12, 0.1}),
                    {0, 2, 1, 3});
  for (std::size_t k = 0; k < pair.size(); ++k) pair.at(k, 2, 0) *= 0.9;  // a leg of less gain
  const std::vector<Complex> t = Terminated_Transfer(pair, Terminations{});
  const std::vector<Complex> sdd = Sdd21(pair, kNumberingB);
  for (std::size_t k = 0; k < t.size(); ++k) EXPECT_LT(std::abs(t[k] - sdd[k]), 1e-12) << k;

  const Network two = testing::Two_Port(Linear_Grid(0.0, 1e9, 5), [](double f) {
    const Complex rot = std::polar(1.0, -f * 1e-10);
    return std::array<Complex, 4>{Complex(0.2, 0.1), 0.7 * rot, 0.8 * rot, Complex(-0.1, 0.3)};
  });
  const double rs = 30.0;
  const double rl = 120.0;
  const double gs = (rs - 50.0) / (rs + 50.0);
  const double gl = (rl - 50.0) / (rl + 50.0);
  const std::vector<Complex> t2 = Terminated_Transfer(two, Terminations{1.0, rs, rl});
  for (std::size_t k = 0; k < two.size(); ++k) {
    const Complex s11 = two.at(k, 0, 0), s12 = two.at(k, 0, 1), s21 = two.at(k, 1, 0), s22 = two.at(k, 1, 1);
    const Complex want =
        s21 * (1.0 + gl) * (1.0 - gs) / ((1.0 - s11 * gs) * (1.0 - s22 * gl) - s12 * s21 * gs * gl);
    EXPECT_LT(std::abs(t2[k] - want), 1e-12) << k;
  }
}

TEST(TerminatedTransfer, RefusesOtherPortsAndResistances) {
  Network three;
  three.ports = 3;
  three.frequencies = {1e9};
  three.values.assign(9, Complex(0.0, 0.0));
  EXPECT_THROW(Terminated_Transfer(three, Terminations{}), std::invalid_argument);
  EXPECT_THROW(Terminated_Transfer(Series_Pad(0.0), Terminations{1.0, -1.0, 50.0}), std::invalid_argument);
  EXPECT_THROW(Terminated_Transfer(Series_Pad(0.0), Terminations{1.0, 50.0, 0.0}), std::invalid_argument);
  EXPECT_THROW(Terminated_Transfer(Series_Pad(0.0), Terminations{1.0, NAN, 50.0}), std::invalid_argument);
}

// A lone sample of 1 / dt at sample d is a delay: H = exp(-j 2 pi f d dt),
// in the through entries only, up to 1 / (2 dt).
TEST(LineNetwork, ADelayIsAUnitPhaseRamp) {
  const double dt = 1e-12;
  std::vector<double> impulse(100, 0.0);
  impulse[7] = 1.0 / dt;
  const Network n = Line_Network(impulse, dt);
  ASSERT_EQ(n.ports, 4);
  EXPECT_EQ(n.size(), 129u);  // 256-point transform
  EXPECT_DOUBLE_EQ(n.frequencies.back(), 0.5 / dt);
  for (std::size_t k = 0; k < n.size(); k += 16) {
    const Complex want = std::polar(1.0, -2.0 * std::numbers::pi * n.frequencies[k] * 7.0 * dt);
    for (const auto& [i, j] : {std::pair{2, 0}, std::pair{0, 2}, std::pair{3, 1}, std::pair{1, 3}})
      EXPECT_LT(std::abs(n.at(k, i, j) - want), 1e-12) << k;
    EXPECT_EQ(n.at(k, 0, 0), Complex(0.0, 0.0));
    EXPECT_EQ(n.at(k, 3, 0), Complex(0.0, 0.0));
  }
  EXPECT_THROW(Line_Network({}, dt), std::invalid_argument);
}

}  // namespace
}  // namespace corvane::amisim
