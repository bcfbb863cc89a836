// Package elements, the package cascade and the terminated transfer against
// ABCD matrices: an independent route through the same circuits.
#include "host/com/com_package.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "host/channels/cascade.h"
#include "tests/host/channels/touchstone_fixtures.h"

namespace corvane::amisim::com {
namespace {

using testing::Abcd;
using testing::S_From_Abcd;

Abcd Multiply(const Abcd& a, const Abcd& b) {
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
          a[2] * b[1] + a[3] * b[3]};
}

// Differential elements: each single-ended C in each leg is C / 2 across the
// pair, each series L is 2 L in the loop; the reference is 2 R_0.
Abcd Shunt(double c, double f) { return {1.0, 0.0, Complex(0.0, 2.0 * std::numbers::pi * f * c / 2.0), 1.0}; }
Abcd Series(double l, double f) {
  return {1.0, Complex(0.0, 2.0 * std::numbers::pi * f * 2.0 * l), 0.0, 1.0};
}
Abcd Line(double z_mm, double z_c, const LineModel& m, double f) {
  const double g = f / 1e9;
  const Complex gamma =
      Complex(m.gamma0 + m.a1 * std::sqrt(g) + m.a2 * g, 2.0 * std::numbers::pi * g * m.tau);
  const Complex gl = gamma * z_mm;
  return {std::cosh(gl), z_c * std::sinh(gl), std::sinh(gl) / z_c, std::cosh(gl)};
}

void Expect_Same(const Network& n, std::size_t k, const std::array<Complex, 4>& s, double tol) {
  EXPECT_NEAR(std::abs(n.at(k, 0, 0) - s[0]), 0.0, tol) << "s11 at " << n.frequencies[k];
  EXPECT_NEAR(std::abs(n.at(k, 0, 1) - s[1]), 0.0, tol) << "s12 at " << n.frequencies[k];
  EXPECT_NEAR(std::abs(n.at(k, 1, 0) - s[2]), 0.0, tol) << "s21 at " << n.frequencies[k];
  EXPECT_NEAR(std::abs(n.at(k, 1, 1) - s[3]), 0.0, tol) << "s22 at " << n.frequencies[k];
}

const std::vector<double> kFreqs = {1e7, 1e9, 6.4e9, 12.9e9, 25.8e9, 53e9};
constexpr double kR0 = 50.0;

TEST(ComPackage, ElementsMatchTheirAbcdMatrices) {
  const LineModel m;  // the package loss model's defaults
  const Network c = Shunt_Capacitor(kFreqs, 0.25e-12, kR0);
  const Network l = Series_Inductor(kFreqs, 0.12e-9, kR0);
  const Network line = Line_Section(kFreqs, 30.0, 78.2, kR0, m);
  for (std::size_t k = 0; k < kFreqs.size(); ++k) {
    Expect_Same(c, k, S_From_Abcd(Shunt(0.25e-12, kFreqs[k]), 2 * kR0, 2 * kR0), 1e-14);
    Expect_Same(l, k, S_From_Abcd(Series(0.12e-9, kFreqs[k]), 2 * kR0, 2 * kR0), 1e-14);
    Expect_Same(line, k, S_From_Abcd(Line(30.0, 78.2, m, kFreqs[k]), 2 * kR0, 2 * kR0), 1e-12);
  }
}

TEST(ComPackage, PackageIsTheProductOfItsElements) {
  DieModel die;
  die.c_d = {4e-14, 9e-14, 1.1e-13};
  die.l_s = {0.13e-9, 0.15e-9, 0.14e-9};
  die.c_b = 3e-14;
  die.c_p = 0.87e-13;
  const LineModel m;
  const std::vector<Segment> segments = {{31.0, 87.5}, {1.8, 92.5}};
  const Network p = Package(kFreqs, die, segments, kR0, m);
  const Network r = Reversed(p);
  for (std::size_t k = 0; k < kFreqs.size(); ++k) {
    const double f = kFreqs[k];
    Abcd a = {1.0, 0.0, 0.0, 1.0};
    for (std::size_t i = 0; i < die.c_d.size(); ++i)
      a = Multiply(Multiply(a, Shunt(die.c_d[i], f)), Series(die.l_s[i], f));
    a = Multiply(a, Shunt(die.c_b, f));
    for (const Segment& s : segments) a = Multiply(a, Line(s.length_mm, s.z_c, m, f));
    a = Multiply(a, Shunt(die.c_p, f));
    const auto s = S_From_Abcd(a, 2 * kR0, 2 * kR0);
    Expect_Same(p, k, s, 1e-12);
    Expect_Same(r, k, {s[3], s[2], s[1], s[0]}, 1e-12);
  }
}

TEST(ComPackage, ClosedFormCascadeEqualsTheHostsStarProduct) {
  const LineModel m;
  const Network a = Line_Section(kFreqs, 12.0, 70.0, kR0, m);
  DieModel die;
  die.c_d = {2.5e-13};
  die.c_p = 1.8e-13;
  const Network b = Package(kFreqs, die, {{20.0, 120.0}}, kR0, m);
  const Network mine = Cascade_Two_Ports(a, b);
  const Network host = Star_Product(a, b);
  for (std::size_t k = 0; k < kFreqs.size(); ++k)
    Expect_Same(mine, k, {host.at(k, 0, 0), host.at(k, 0, 1), host.at(k, 1, 0), host.at(k, 1, 1)}, 1e-13);
}

TEST(ComPackage, TerminatedTransferIsTheVoltageDividerOfTheCircuit) {
  // Source EMF V_s behind R_s into the two-port, load R_l: V_l / V_s =
  // R_l / (A R_l + B + C R_s R_l + D R_s). H_21 is that ratio over the same
  // ratio of a matched through (1/2 when R_s = R_l): 2 V_l / V_s.
  const LineModel m;
  for (double r_d : {50.0, 55.0, 42.5}) {
    DieModel die;
    die.c_d = {2.5e-13};
    die.c_p = 1.8e-13;
    const Network s = Package(kFreqs, die, {{30.0, 78.2}}, kR0, m);
    const std::vector<Complex> h = Terminated_Transfer(s, r_d, r_d, kR0);
    for (std::size_t k = 0; k < kFreqs.size(); ++k) {
      const double f = kFreqs[k];
      const Abcd a = Multiply(Multiply(Shunt(die.c_d[0], f), Line(30.0, 78.2, m, f)), Shunt(die.c_p, f));
      const double rs = 2 * r_d, rl = 2 * r_d;
      const Complex want = 2.0 * rl / (a[0] * rl + a[1] + a[2] * rs * rl + a[3] * rs);
      EXPECT_NEAR(std::abs(h[k] - want), 0.0, 1e-12) << "R_d " << r_d << " f " << f;
    }
  }
}

}  // namespace
}  // namespace corvane::amisim::com
