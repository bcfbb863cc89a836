#include "host/com/com_noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/analysis/voltage_density.h"
#include "host/com/com_fom.h"

namespace corvane::amisim::com {

double Distribution::Lower(double y) const {
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] == 0.0) continue;
    const double v = (static_cast<double>(lo + static_cast<long>(i)) * dv);
    if (sigma_g > 0.0) {
      const double z = (y - v) / sigma_g;
      if (z < -40.0) continue;
      s += x[i] * 0.5 * std::erfc(-z / std::numbers::sqrt2);
    } else if (v < y) {
      s += x[i];
    } else if (v == y) {
      s += 0.5 * x[i];
    }
  }
  return s;
}

double Density_At(const Distribution& d, double y) {
  if (!(d.sigma_g > 0.0)) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    const double z = (y - static_cast<double>(d.lo + static_cast<long>(i)) * d.dv) / d.sigma_g;
    if (std::abs(z) < 40.0) s += d.x[i] * std::exp(-0.5 * z * z);
  }
  return s / (d.sigma_g * std::sqrt(2.0 * std::numbers::pi));
}

Distribution Combined_Distribution(std::vector<double> cursors, int levels, double sigma_g2, double a_s,
                                   double der_0) {
  Distribution d;
  double total = 0.0;
  for (double h : cursors) total += std::abs(h);
  d.dv = std::max(a_s / 2000.0, total / kMaxDensityBins);
  const double sx2 = Symbol_Variance(levels);
  std::vector<double> big;
  for (double h : cursors) {
    if (std::abs(h) < 2.0 * d.dv)
      sigma_g2 += sx2 * h * h;
    else
      big.push_back(h);
  }
  SymbolAlphabet alphabet;
  if (levels == 2) {
    alphabet.magnitudes = {1.0};
    alphabet.pair_weight = 0.5;
  } else {
    alphabet.magnitudes = {1.0, 1.0 / 3.0};
    alphabet.pair_weight = 0.25;
  }
  const long reach = InterferenceDensity::Reach(alphabet, d.dv, big);
  InterferenceDensity builder(alphabet, d.dv, reach + 1);
  const DensityView v = builder.Build(big);
  d.lo = v.lo;
  d.x.assign(v.p, v.p + v.n);
  d.sigma_g = std::sqrt(std::max(0.0, sigma_g2));
  // P(Y < y) rises from 0 to 1/2 over y in [-(reach dv + 40 sigma), 0].
  double lo_y = -(static_cast<double>(reach + 2) * d.dv + 40.0 * d.sigma_g), hi_y = 0.0;
  for (int i = 0; i < 200 && hi_y - lo_y > 1e-6 * d.dv; ++i) {
    const double mid = 0.5 * (lo_y + hi_y);
    (d.Lower(mid) > der_0 ? hi_y : lo_y) = mid;
  }
  d.a_ni = -0.5 * (lo_y + hi_y);
  return d;
}

}  // namespace corvane::amisim::com
