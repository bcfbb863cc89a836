#include "host/com/com_filters.h"

#include <cmath>
#include <numbers>

namespace corvane::amisim::com {

Complex Rise_Time_Filter(double f, double t_r) {
  const double x = std::numbers::pi * f * t_r / 1.6832;
  return {std::exp(-x * x), 0.0};
}

Complex Noise_Filter(double f, double f_r) {
  const double x = f / f_r;
  const double x2 = x * x;
  return 1.0 / Complex(1.0 - 3.414214 * x2 + x2 * x2, 2.613126 * (x - x2 * x));
}

Complex Ctle(double f, const CtleShape& s, const CtleSetting& g) {
  const double g1 = std::pow(10.0, g.g_dc / 20.0);
  Complex h = Complex(g1, f / s.f_z) / (Complex(1.0, f / s.f_p1) * Complex(1.0, f / s.f_p2));
  if (s.f_lf > 0.0) {
    const double g2 = std::pow(10.0, g.g_dc2 / 20.0);
    h *= Complex(g2, f / s.f_lf) / Complex(1.0, f / s.f_lf);
  }
  return h;
}

Complex Tx_Ffe(double f, double f_b, int first, const std::vector<double>& taps) {
  Complex h = 0.0;
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const double k = static_cast<double>(first + static_cast<int>(i));
    h += taps[i] * std::polar(1.0, -2.0 * std::numbers::pi * f * k / f_b);
  }
  return h;
}

}  // namespace corvane::amisim::com
