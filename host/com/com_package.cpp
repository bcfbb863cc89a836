#include "host/com/com_package.h"

#include <cmath>
#include <numbers>

namespace corvane::amisim::com {
namespace {

Network Two_Port(const std::vector<double>& f) {
  Network n;
  n.ports = 2;
  n.frequencies = f;
  n.values.assign(f.size() * 4, Complex(0.0, 0.0));
  return n;
}

void Set_Symmetric(Network& n, std::size_t k, Complex s11, Complex s21) {
  n.at(k, 0, 0) = s11;
  n.at(k, 1, 1) = s11;
  n.at(k, 1, 0) = s21;
  n.at(k, 0, 1) = s21;
}

}  // namespace

Network Shunt_Capacitor(const std::vector<double>& f, double c, double r_0) {
  Network n = Two_Port(f);
  for (std::size_t k = 0; k < f.size(); ++k) {
    const Complex y(0.0, 2.0 * std::numbers::pi * f[k] * c * r_0);
    Set_Symmetric(n, k, -y / (2.0 + y), 2.0 / (2.0 + y));
  }
  return n;
}

Network Series_Inductor(const std::vector<double>& f, double l, double r_0) {
  Network n = Two_Port(f);
  for (std::size_t k = 0; k < f.size(); ++k) {
    const Complex z(0.0, 2.0 * std::numbers::pi * f[k] * l / r_0);
    Set_Symmetric(n, k, z / (z + 2.0), 2.0 / (z + 2.0));
  }
  return n;
}

Network Line_Section(const std::vector<double>& f, double length_mm, double z_c, double r_0,
                     const LineModel& m) {
  Network n = Two_Port(f);
  const double rho = (z_c - 2.0 * r_0) / (z_c + 2.0 * r_0);
  for (std::size_t k = 0; k < f.size(); ++k) {
    const double g = f[k] / 1e9;
    Complex gamma(m.gamma0, 0.0);
    if (g > 0.0) gamma += Complex(m.a1 * std::sqrt(g) + m.a2 * g, 2.0 * std::numbers::pi * g * m.tau);
    const Complex e = std::exp(-gamma * length_mm);
    const Complex d = 1.0 - rho * rho * e * e;
    Set_Symmetric(n, k, rho * (1.0 - e * e) / d, (1.0 - rho * rho) * e / d);
  }
  return n;
}

Network Package(const std::vector<double>& f, const DieModel& die, const std::vector<Segment>& segments,
                double r_0, const LineModel& line) {
  std::vector<Network> stages;
  for (std::size_t i = 0; i < die.c_d.size(); ++i) {
    if (die.c_d[i] > 0.0) stages.push_back(Shunt_Capacitor(f, die.c_d[i], r_0));
    if (i < die.l_s.size() && die.l_s[i] > 0.0) stages.push_back(Series_Inductor(f, die.l_s[i], r_0));
  }
  if (die.c_b > 0.0) stages.push_back(Shunt_Capacitor(f, die.c_b, r_0));
  for (const Segment& s : segments)
    if (s.length_mm > 0.0) stages.push_back(Line_Section(f, s.length_mm, s.z_c, r_0, line));
  if (die.c_p > 0.0) stages.push_back(Shunt_Capacitor(f, die.c_p, r_0));
  if (stages.empty()) {
    Network thru = Two_Port(f);
    for (std::size_t k = 0; k < f.size(); ++k) Set_Symmetric(thru, k, 0.0, 1.0);
    return thru;
  }
  Network out = stages.front();
  for (std::size_t i = 1; i < stages.size(); ++i) out = Cascade_Two_Ports(out, stages[i]);
  return out;
}

Network Cascade_Two_Ports(const Network& a, const Network& b) {
  Network r = Two_Port(a.frequencies);
  for (std::size_t k = 0; k < a.size(); ++k) {
    const Complex a11 = a.at(k, 0, 0), a12 = a.at(k, 0, 1), a21 = a.at(k, 1, 0), a22 = a.at(k, 1, 1);
    const Complex b11 = b.at(k, 0, 0), b12 = b.at(k, 0, 1), b21 = b.at(k, 1, 0), b22 = b.at(k, 1, 1);
    const Complex d = 1.0 - a22 * b11;
    r.at(k, 0, 0) = a11 + a12 * b11 * a21 / d;
    r.at(k, 0, 1) = a12 * b12 / d;
    r.at(k, 1, 0) = b21 * a21 / d;
    r.at(k, 1, 1) = b22 + b21 * a22 * b12 / d;
  }
  return r;
}

Network Reversed(const Network& s) { return Reorder_Ports(s, {1, 0}); }

std::vector<Complex> Terminated_Transfer(const Network& s, double r_d_source, double r_d_load, double r_0) {
  const double g1 = (r_d_source - r_0) / (r_d_source + r_0);
  const double g2 = (r_d_load - r_0) / (r_d_load + r_0);
  std::vector<Complex> h(s.size());
  for (std::size_t k = 0; k < s.size(); ++k) {
    const Complex s11 = s.at(k, 0, 0), s12 = s.at(k, 0, 1), s21 = s.at(k, 1, 0), s22 = s.at(k, 1, 1);
    h[k] = s21 * (1.0 - g1) * (1.0 + g2) / ((1.0 - s11 * g1) * (1.0 - s22 * g2) - s12 * s21 * g1 * g2);
  }
  return h;
}

}  // namespace corvane::amisim::com
