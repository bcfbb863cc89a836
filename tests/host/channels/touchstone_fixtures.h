// Networks with closed forms for the channel tests, and a Touchstone writer
// of their own (it shares nothing with the reader under test).
//
// Lines are given by R, L, G, C per metre and a length, with causal losses:
// the skin effect R_s sqrt(f / 1 GHz)(1 + j) and a Debye dielectric,
// Z = R + R_s sqrt(f / 1 GHz)(1 + j) + jwL, Y = jw (C + dC / (1 + j f / 10 GHz));
// gamma = sqrt(Z Y), Zc = sqrt(Z / Y), ABCD = [cosh gl, Zc sinh gl;
// sinh gl / Zc, cosh gl]. A symmetric coupled pair is two such
// lines for its even and odd modes; with single-ended references R0 the pair
// in numbering A (lines 1->2 and 3->4) has
//   S_same_line = (S^e + S^o) / 2,  S_other_line = (S^e - S^o) / 2
// and its Sdd21 is S21 of the odd mode.
#ifndef CORVANE_TESTS_HOST_CHANNELS_TOUCHSTONE_FIXTURES_H
#define CORVANE_TESTS_HOST_CHANNELS_TOUCHSTONE_FIXTURES_H

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "host/channels/network.h"

namespace corvane::amisim::testing {

struct Rlgc {
  double r = 5.0;        // [ohm/m] at DC
  double r_skin = 0.0;   // [ohm/m] at 1 GHz, growing with sqrt(f)
  double l = 350e-9;     // [H/m]
  double c_debye = 0.0;  // [F/m] dC of the Debye term
  double c = 140e-12;    // [F/m]
  double length = 0.1;   // [m]
};

using Abcd = std::array<Complex, 4>;  // A B C D

inline Abcd Line_Abcd(const Rlgc& p, double f) {
  const double w = 2.0 * std::numbers::pi * f;
  const double skin = p.r_skin * std::sqrt(f / 1e9);
  const Complex z(p.r + skin, skin + w * p.l);
  const Complex y = Complex(0.0, w) * (p.c + p.c_debye / Complex(1.0, f / 10e9));
  const Complex gamma = std::sqrt(z * y);
  const Complex zc = f > 0.0 ? std::sqrt(z / y) : Complex(std::sqrt(p.l / p.c));
  const Complex gl = gamma * p.length;
  if (f == 0.0) return {1.0, z * p.length, 0.0, 1.0};
  return {std::cosh(gl), zc * std::sinh(gl), std::sinh(gl) / zc, std::cosh(gl)};
}

// Series R then shunt C.
inline Abcd Rc_Abcd(double r, double c, double f) {
  const Complex y(0.0, 2.0 * std::numbers::pi * f * c);
  return {1.0 + r * y, r, y, 1.0};
}

// S of a two-port from ABCD with real references r1 and r2 (power waves).
inline std::array<Complex, 4> S_From_Abcd(const Abcd& m, double r1, double r2) {
  const auto [a, b, c, d] = m;
  const Complex den = a * r2 + b + c * r1 * r2 + d * r1;
  const double k = 2.0 * std::sqrt(r1 * r2);
  return {(a * r2 + b - c * r1 * r2 - d * r1) / den, k * (a * d - b * c) / den, k / den,
          (-a * r2 + b - c * r1 * r2 + d * r1) / den};  // S11 S12 S21 S22
}

// A 2-port network from a function of f giving S11 S12 S21 S22.
template <typename F>
Network Two_Port(const std::vector<double>& freqs, F s_of_f) {
  Network n;
  n.ports = 2;
  n.frequencies = freqs;
  n.values.resize(freqs.size() * 4);
  for (std::size_t k = 0; k < freqs.size(); ++k) {
    const std::array<Complex, 4> s = s_of_f(freqs[k]);
    n.at(k, 0, 0) = s[0];
    n.at(k, 0, 1) = s[1];
    n.at(k, 1, 0) = s[2];
    n.at(k, 1, 1) = s[3];
  }
  return n;
}

// The coupled pair in numbering A from its even- and odd-mode lines.
inline Network Coupled_Pair(const std::vector<double>& freqs, const Rlgc& even, const Rlgc& odd) {
  Network n;
  n.ports = 4;
  n.frequencies = freqs;
  n.values.resize(freqs.size() * 16);
  for (std::size_t k = 0; k < freqs.size(); ++k) {
    const auto se = S_From_Abcd(Line_Abcd(even, freqs[k]), 50.0, 50.0);
    const auto so = S_From_Abcd(Line_Abcd(odd, freqs[k]), 50.0, 50.0);
    // Mode 2-port index (near end 0, far end 1) -> ports: line 1 = (0, 1), line 2 = (2, 3).
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        const Complex same =
            0.5 * (se[static_cast<std::size_t>(2 * i + j)] + so[static_cast<std::size_t>(2 * i + j)]);
        const Complex other =
            0.5 * (se[static_cast<std::size_t>(2 * i + j)] - so[static_cast<std::size_t>(2 * i + j)]);
        n.at(k, i, j) = same;
        n.at(k, 2 + i, 2 + j) = same;
        n.at(k, i, 2 + j) = other;
        n.at(k, 2 + i, j) = other;
      }
    }
  }
  return n;
}

inline std::vector<double> Linear_Grid(double first, double step, int count) {
  std::vector<double> f(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) f[static_cast<std::size_t>(k)] = first + step * k;
  return f;
}

struct WriteSpec {
  int version = 1;                // 1 or 2
  std::string unit = "GHz";       // Hz kHz MHz GHz
  std::string format = "RI";      // RI MA DB
  char parameter = 'S';           // of the values passed
  double r = 50.0;                // option line R
  std::vector<double> reference;  // version 2 [Reference]; empty: none
  bool order_12_21 = false;       // version 2 two-ports
  std::string matrix = "Full";    // version 2: Full Lower Upper
  int pairs_per_line = 4;         // version 1 style line breaks for 3+ ports (0: one line a point)
  bool extras = false;            // comments, an information block, noise data
  std::string eol = "\n";         // line ending: "\n", "\r\n" or "\r"
};

inline double Unit_Of(const std::string& unit) {
  return unit == "Hz" ? 1.0 : unit == "kHz" ? 1e3 : unit == "MHz" ? 1e6 : 1e9;
}

// Writes n's values (of spec.parameter) as a Touchstone file.
inline void Write_Touchstone(const std::string& path, const Network& n, const WriteSpec& spec) {
  std::ofstream out(path);
  char text[128];
  auto num = [&](double x) {
    std::snprintf(text, sizeof text, " %.17g", x);
    return std::string(text);
  };
  auto pair = [&](Complex v) {
    if (spec.format == "RI") return num(v.real()) + num(v.imag());
    const double deg = std::arg(v) * 180.0 / std::numbers::pi;
    if (spec.format == "MA") return num(std::abs(v)) + num(deg);
    return num(20.0 * std::log10(std::abs(v))) + num(deg);
  };
  const int p = n.ports;
  const std::string& eol = spec.eol;
  if (spec.extras) out << "! generated for the reader's tests" << eol << "!" << eol;
  if (spec.version == 2) out << "[Version] 2.0" << eol;
  out << "# " << spec.unit << " " << spec.parameter << " " << spec.format << " R " << num(spec.r) << eol;
  if (spec.version == 2) {
    out << "[Number of Ports] " << p << eol;
    if (p == 2) out << "[Two-Port Data Order] " << (spec.order_12_21 ? "12_21" : "21_12") << eol;
    out << "[Number of Frequencies] " << n.size() << eol;
    if (!spec.reference.empty()) {
      out << "[Reference]";
      for (std::size_t i = 0; i < spec.reference.size(); ++i)
        out << (i == 1 ? eol : "") << num(spec.reference[i]);
      out << eol;
    }
    out << "[Matrix Format] " << spec.matrix << eol;
    if (spec.extras)
      out << "[Begin Information]" << eol << "[Nonsense] 1 2 3" << eol << "[End Information]" << eol;
    out << "[Network Data]" << eol;
  }
  for (std::size_t k = 0; k < n.size(); ++k) {
    if (spec.extras && k == 0) out << "  ! the first point" << eol;
    out << num(n.frequencies[k] / Unit_Of(spec.unit));
    std::vector<std::pair<int, int>> order;
    if (p == 2 && !(spec.version == 2 && spec.order_12_21) && spec.matrix == "Full") {
      order = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    } else {
      for (int i = 0; i < p; ++i) {
        const int from = spec.matrix == "Upper" ? i : 0;
        const int to = spec.matrix == "Lower" ? i + 1 : p;
        for (int j = from; j < to; ++j) order.emplace_back(i, j);
      }
    }
    int on_line = 0;
    int row = 0;
    for (const auto& [i, j] : order) {
      // Version 1 layout for 3+ ports: each row on a new line, at most four pairs a line.
      if (p >= 3 && spec.pairs_per_line > 0 && (i != row || on_line == spec.pairs_per_line)) {
        out << eol;
        on_line = 0;
        row = i;
      }
      out << pair(n.at(k, i, j));
      ++on_line;
    }
    out << eol;
  }
  if (spec.extras && spec.version == 1 && p == 2) {
    out << "! noise parameters" << eol << num(n.frequencies.front() / Unit_Of(spec.unit)) << " 1.5 0.5 30 0.2"
        << eol;
  }
  if (spec.extras && spec.version == 2) out << "[Noise Data]" << eol << "1 1.5 0.5 30 0.2" << eol;
  if (spec.version == 2) out << "[End]" << eol;
}

}  // namespace corvane::amisim::testing

#endif  // CORVANE_TESTS_HOST_CHANNELS_TOUCHSTONE_FIXTURES_H
