#include "host/channels/network.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace corvane::amisim {

std::vector<Complex> Network::Entry(int i, int j) const {
  std::vector<Complex> e(size());
  for (std::size_t k = 0; k < size(); ++k) e[k] = at(k, i, j);
  return e;
}

std::vector<double> Unwrapped_Phase(const std::vector<Complex>& h) {
  std::vector<double> phase(h.size());
  constexpr double kTurn = 2.0 * std::numbers::pi;
  for (std::size_t k = 0; k < h.size(); ++k) {
    double p = std::arg(h[k]);
    if (k > 0) p -= kTurn * std::round((p - phase[k - 1]) / kTurn);
    phase[k] = p;
  }
  return phase;
}

std::vector<Complex> Resample_Polar(const std::vector<double>& f, const std::vector<Complex>& h,
                                    const std::vector<double>& grid) {
  std::vector<Complex> out(grid.size());
  if (grid.empty()) return out;
  if (f.empty() || grid.front() < f.front() || grid.back() > f.back())
    throw std::invalid_argument("resampling outside the measured frequencies");
  const std::vector<double> phase = Unwrapped_Phase(h);
  std::size_t s = 0;  // segment f[s] .. f[s + 1] holding the grid point
  for (std::size_t g = 0; g < grid.size(); ++g) {
    const double x = grid[g];
    while (s + 1 < f.size() && f[s + 1] < x) ++s;
    if (s + 1 >= f.size() || x <= f[s]) {
      const std::size_t at = s + 1 >= f.size() ? f.size() - 1 : s;
      out[g] = std::polar(std::abs(h[at]), phase[at]);
      continue;
    }
    const double w = (x - f[s]) / (f[s + 1] - f[s]);
    const double mag = std::abs(h[s]) + w * (std::abs(h[s + 1]) - std::abs(h[s]));
    const double ph = phase[s] + w * (phase[s + 1] - phase[s]);
    out[g] = std::polar(mag, ph);
  }
  return out;
}

Network Resample_Network(const Network& n, const std::vector<double>& grid) {
  if (grid == n.frequencies) return n;
  Network r;
  r.ports = n.ports;
  r.frequencies = grid;
  r.values.resize(grid.size() * static_cast<std::size_t>(n.ports * n.ports));
  for (int i = 0; i < n.ports; ++i) {
    for (int j = 0; j < n.ports; ++j) {
      const std::vector<Complex> e = Resample_Polar(n.frequencies, n.Entry(i, j), grid);
      for (std::size_t k = 0; k < grid.size(); ++k) r.at(k, i, j) = e[k];
    }
  }
  return r;
}

Network Reorder_Ports(const Network& n, const std::vector<int>& order) {
  Network r = n;
  for (std::size_t k = 0; k < n.size(); ++k) {
    for (int i = 0; i < n.ports; ++i) {
      for (int j = 0; j < n.ports; ++j) {
        r.at(k, i, j) = n.at(k, order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
      }
    }
  }
  return r;
}

std::vector<double> Common_Grid(const std::vector<const Network*>& networks) {
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  for (const Network* n : networks) {
    if (n->frequencies.empty()) throw std::invalid_argument("a network without frequencies");
    lo = std::max(lo, n->frequencies.front());
    hi = std::min(hi, n->frequencies.back());
  }
  if (!(lo <= hi)) throw std::invalid_argument("the frequency ranges do not overlap");
  std::vector<double> all;
  for (const Network* n : networks) {
    for (const double f : n->frequencies) {
      if (f >= lo && f <= hi) all.push_back(f);
    }
  }
  std::sort(all.begin(), all.end());
  std::vector<double> grid;
  for (const double f : all) {
    if (grid.empty() || f - grid.back() > 1e-9 * std::max(std::fabs(f), 1.0)) grid.push_back(f);
  }
  return grid;
}

SingularPeak Largest_Singular_Value(const Network& n) {
  SingularPeak peak;
  const Eigen::Index p = n.ports;
  Eigen::MatrixXcd s(p, p);
  for (std::size_t k = 0; k < n.size(); ++k) {
    for (int i = 0; i < n.ports; ++i) {
      for (int j = 0; j < n.ports; ++j) s(i, j) = n.at(k, i, j);
    }
    const double sigma = Eigen::JacobiSVD<Eigen::MatrixXcd>(s).singularValues()(0);
    if (sigma > peak.value) {
      peak.value = sigma;
      peak.frequency = n.frequencies[k];
    }
  }
  return peak;
}

}  // namespace corvane::amisim
