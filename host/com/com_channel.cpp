#include "host/com/com_channel.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace corvane::amisim::com {

Network Differential_Two_Port(const Network& n, const ThruPorts& ports) {
  const int p[2][2] = {{ports.in_p - 1, ports.in_n - 1}, {ports.out_p - 1, ports.out_n - 1}};
  Network d;
  d.ports = 2;
  d.frequencies = n.frequencies;
  d.values.resize(n.size() * 4);
  for (std::size_t k = 0; k < n.size(); ++k)
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b)
        d.at(k, a, b) = 0.5 * (n.at(k, p[a][0], p[b][0]) - n.at(k, p[a][0], p[b][1]) -
                               n.at(k, p[a][1], p[b][0]) + n.at(k, p[a][1], p[b][1]));
  return d;
}

void Check_Range(const Network& n, const ComConfig& c, const std::string& file) {
  char b[256];
  if (n.size() < 2) throw ConfigError(file + ": the method needs at least two frequencies");
  if (n.frequencies.front() > c.f_min * (1.0 + 1e-9)) {
    std::snprintf(b, sizeof b, ": data start at %.6g GHz; the method needs them from f_min = %.6g GHz",
                  n.frequencies.front() / 1e9, c.f_min / 1e9);
    throw ConfigError(file + b);
  }
  if (n.frequencies.back() < c.f_b * (1.0 - 1e-9)) {
    std::snprintf(b, sizeof b, ": data end at %.6g GHz; the method needs them up to f_b = %.6g GHz",
                  n.frequencies.back() / 1e9, c.f_b / 1e9);
    throw ConfigError(file + b);
  }
  for (std::size_t k = 1; k < n.size(); ++k) {
    const double step = n.frequencies[k] - n.frequencies[k - 1];
    if (step > c.delta_f * 1.01) {
      std::snprintf(b, sizeof b,
                    ": frequency step %.6g GHz at %.6g GHz; the method needs Delta_f <= %.6g GHz", step / 1e9,
                    n.frequencies[k - 1] / 1e9, c.delta_f / 1e9);
      throw ConfigError(file + b);
    }
  }
}

Network On_Uniform_Grid(const Network& n, double df, std::size_t bins) {
  Network g;
  g.ports = n.ports;
  g.frequencies.resize(bins);
  for (std::size_t k = 0; k < bins; ++k) g.frequencies[k] = static_cast<double>(k) * df;
  g.values.assign(bins * static_cast<std::size_t>(n.ports * n.ports), Complex(0.0, 0.0));
  const double f1 = n.frequencies.front();
  const double f_last = n.frequencies.back();
  std::vector<double> inside;
  std::size_t first_inside = bins;
  for (std::size_t k = 0; k < bins; ++k) {
    if (g.frequencies[k] >= f1 && g.frequencies[k] <= f_last) {
      if (first_inside == bins) first_inside = k;
      inside.push_back(g.frequencies[k]);
    }
  }
  for (int i = 0; i < n.ports; ++i)
    for (int j = 0; j < n.ports; ++j) {
      const std::vector<Complex> h = n.Entry(i, j);
      const std::vector<Complex> r = Resample_Polar(n.frequencies, h, inside);
      for (std::size_t m = 0; m < r.size(); ++m) g.at(first_inside + m, i, j) = r[m];
      // Below f_1: magnitude held, phase linear to a multiple of pi at DC.
      const std::vector<double> phase = Unwrapped_Phase(h);
      const double slope = (phase[1] - phase[0]) / (n.frequencies[1] - n.frequencies[0]);
      const double at_dc = phase[0] - slope * f1;
      const double dc = std::numbers::pi * std::round(at_dc / std::numbers::pi);
      const double mag = std::abs(h[0]);
      for (std::size_t k = 0; k < std::min(first_inside, bins); ++k) {
        const double x = f1 > 0.0 ? g.frequencies[k] / f1 : 1.0;
        g.at(k, i, j) = std::polar(mag, dc + (phase[0] - dc) * x);
      }
    }
  return g;
}

}  // namespace corvane::amisim::com
