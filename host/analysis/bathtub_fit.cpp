#include "host/analysis/bathtub_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::amisim {

namespace {

double Q(double x) { return 0.5 * std::erfc(x / std::numbers::sqrt2); }
double Phi(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * std::numbers::pi); }

struct Line {
  double mu = 0.0;
  double sigma = 0.0;
  double residual = 0.0;
};

// Weighted least squares of y_i = s (t_i - mu) / sigma (s = +1 left, -1
// right), y_i = Q^-1(ber_i / rho).
Line Fit_Line(const std::vector<double>& t, const std::vector<double>& ber, double rho, double s) {
  std::vector<double> y(t.size());
  std::vector<double> w(t.size());
  double sw = 0.0, st = 0.0, sy = 0.0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double p = std::min(ber[i] / rho, 0.5);
    y[i] = Inverse_Q(p);
    w[i] = (rho * Phi(y[i])) * (rho * Phi(y[i])) / ber[i];
    sw += w[i];
    st += w[i] * t[i];
    sy += w[i] * y[i];
  }
  const double tm = st / sw;
  const double ym = sy / sw;
  double stt = 0.0, sty = 0.0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    stt += w[i] * (t[i] - tm) * (t[i] - tm);
    sty += w[i] * (t[i] - tm) * (y[i] - ym);
  }
  Line l;
  const double slope = sty / stt;  // s / sigma
  l.sigma = s / slope;
  l.mu = tm - ym / slope;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double r = y[i] - (ym + slope * (t[i] - tm));
    l.residual += w[i] * r * r;
  }
  return l;
}

TailFit Fit_Side(const std::vector<double>& t, const std::vector<double>& ber, double s, double rho_default) {
  TailFit f;
  f.points = static_cast<int>(t.size());
  if (t.size() < 2) return f;
  auto fitted = [&](double rho) { return Fit_Line(t, ber, rho, s); };
  double rho = rho_default;
  if (t.size() >= 5) {
    // Golden-section search in log rho.
    double a = std::log(1e-4);
    double b = std::log(0.5);
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    double c = b - g * (b - a);
    double d = a + g * (b - a);
    for (int k = 0; k < 80; ++k) {
      if (fitted(std::exp(c)).residual < fitted(std::exp(d)).residual) {
        b = d;
      } else {
        a = c;
      }
      c = b - g * (b - a);
      d = a + g * (b - a);
    }
    rho = std::exp(0.5 * (a + b));
  }
  const Line l = fitted(rho);
  f.mu = l.mu;
  f.sigma = l.sigma;
  f.rho = rho;
  if (!(f.sigma > 0.0) || !std::isfinite(f.mu)) f.points = 0;
  return f;
}

}  // namespace

double Inverse_Q(double p) {
  if (p > 0.5) return -Inverse_Q(1.0 - p);
  // A start within a few per cent for small p, then Newton on log Q (Q is
  // log-concave, so the steps converge from above and below alike).
  const double l = std::sqrt(-2.0 * std::log(std::max(p, 1e-300)));
  double x = l - (2.515517 + 0.802853 * l + 0.010328 * l * l) /
                     (1.0 + 1.432788 * l + 0.189269 * l * l + 0.001308 * l * l * l);
  for (int k = 0; k < 6; ++k) {
    const double q = Q(x);
    x -= (std::log(q) - std::log(p)) * q / -Phi(x);
  }
  return x;
}

double BathtubFit::Width_At(double ber) const {
  if (!ok()) return 0.0;
  const double t_left = left.mu + left.sigma * Inverse_Q(std::min(ber / left.rho, 0.5));
  const double t_right = right.mu - right.sigma * Inverse_Q(std::min(ber / right.rho, 0.5));
  return std::max(0.0, t_right - t_left);
}

BathtubFit Fit_Bathtub(const std::vector<double>& phase, const std::vector<double>& ber, double lo, double hi,
                       double rho_default) {
  BathtubFit r;
  if (phase.empty() || phase.size() != ber.size()) return r;
  // The minimum; a run of zeros (nothing counted) around it counts as its middle.
  std::size_t best = 0;
  for (std::size_t i = 1; i < ber.size(); ++i)
    if (ber[i] < ber[best]) best = i;
  std::size_t last_zero = best;
  while (last_zero + 1 < ber.size() && ber[last_zero + 1] <= ber[best]) ++last_zero;
  const std::size_t bottom = (best + last_zero) / 2;
  for (const int side : {-1, 1}) {
    std::vector<double> t;
    std::vector<double> b;
    // Outwards from the bottom while the flank rises.
    double before = 0.0;
    for (long i = static_cast<long>(bottom); i >= 0 && i < static_cast<long>(ber.size()); i += side) {
      const double v = ber[static_cast<std::size_t>(i)];
      if (v < before) break;
      before = v;
      if (v >= lo && v <= hi) {
        t.push_back(phase[static_cast<std::size_t>(i)]);
        b.push_back(v);
      }
      if (v > hi) break;
    }
    (side < 0 ? r.left : r.right) = Fit_Side(t, b, side < 0 ? 1.0 : -1.0, rho_default);
  }
  return r;
}

}  // namespace corvane::amisim
