#include "host/analysis/jitter_mix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::amisim {

int Phase_Factor(double sample_interval, int samples_per_bit, double rj, double dj, double dcd, double sj) {
  double step = sample_interval;
  if (rj > 0.0) {
    step = rj / 2.5;
  } else {
    for (const double d : {dj, dcd, sj}) {
      if (d > 0.0) step = std::min(step, d / 10.0);
    }
  }
  const int most = std::max(1, 2048 / std::max(1, samples_per_bit));
  const double m = std::ceil(sample_interval / step * (1.0 - 1e-12));
  return static_cast<int>(std::clamp(m, 1.0, static_cast<double>(most)));
}

JitterKernel Make_Jitter_Kernel(double step, double rj, double dj, double dcd) {
  // The four deltas of the two pairs, each of weight 1/4, coinciding ones
  // kept apart.
  JitterDeltas d;
  d.at.clear();
  d.weight.assign(4, 0.25);
  for (const double a : {-0.5, 0.5}) {
    for (const double b : {-0.5, 0.5}) d.at.push_back(a * dj + b * dcd);
  }
  return Make_Jitter_Kernel(step, rj, d);
}

double JitterDeltas::reach() const {
  double r = 0.0;
  for (const double d : at) r = std::max(r, std::fabs(d));
  return r;
}

JitterDeltas Dual_Dirac(double pp) {
  if (!(pp > 0.0)) return {};
  return {{-0.5 * pp, 0.5 * pp}, {0.5, 0.5}};
}

JitterDeltas Arcsine(double amplitude, double step) {
  if (!(amplitude > 0.0)) return {};
  const double wanted = std::ceil(std::numbers::pi * amplitude / step);
  const int k = static_cast<int>(std::clamp(wanted, 8.0, 64.0));
  JitterDeltas d;
  d.at.clear();
  d.weight.assign(static_cast<std::size_t>(k), 1.0 / k);
  for (int i = 0; i < k; ++i)
    d.at.push_back(amplitude * std::sin(std::numbers::pi * (i + 0.5) / k - 0.5 * std::numbers::pi));
  return d;
}

JitterDeltas Tabulated(const std::vector<double>& times, const std::vector<double>& weights) {
  if (times.empty()) return {};
  double total = 0.0;
  for (const double w : weights) total += w;
  JitterDeltas d;
  d.at = times;
  d.weight.clear();
  for (const double w : weights) d.weight.push_back(w / total);
  return d;
}

JitterDeltas Combine(const JitterDeltas& a, const JitterDeltas& b) {
  JitterDeltas c;
  c.at.clear();
  c.weight.clear();
  for (std::size_t i = 0; i < a.at.size(); ++i) {
    for (std::size_t j = 0; j < b.at.size(); ++j) {
      c.at.push_back(a.at[i] + b.at[j]);
      c.weight.push_back(a.weight[i] * b.weight[j]);
    }
  }
  return c;
}

JitterKernel Make_Jitter_Kernel(double step, double rj, const JitterDeltas& deltas) {
  const double reach = deltas.reach() + 10.0 * rj;
  JitterKernel k;
  k.lo = -static_cast<long>(std::ceil(reach / step)) - 2;
  k.w.assign(static_cast<std::size_t>(-2 * k.lo + 1), 0.0);
  for (std::size_t j = 0; j < deltas.at.size(); ++j) {
    const double d = deltas.at[j];
    const double weight = deltas.weight[j];
    if (rj > 0.0) {
      const long first = static_cast<long>(std::floor((d - 10.0 * rj) / step));
      const long last = static_cast<long>(std::ceil((d + 10.0 * rj) / step));
      double sum = 0.0;
      for (long n = first; n <= last; ++n) {
        const double z = (static_cast<double>(n) * step - d) / rj;
        sum += std::exp(-0.5 * z * z);
      }
      for (long n = first; n <= last; ++n) {
        const double z = (static_cast<double>(n) * step - d) / rj;
        k.w[static_cast<std::size_t>(n - k.lo)] += weight * std::exp(-0.5 * z * z) / sum;
      }
    } else {
      const double s = d / step;
      const double n = std::floor(s);
      const double f = s - n;
      const long i = static_cast<long>(n);
      k.w[static_cast<std::size_t>(i - k.lo)] += weight * (1.0 - f);
      k.w[static_cast<std::size_t>(i + 1 - k.lo)] += weight * f;
    }
  }
  // Trim the zeros at both ends.
  std::size_t a = 0;
  while (a + 1 < k.w.size() && k.w[a] == 0.0) ++a;
  std::size_t b = k.w.size();
  while (b > a + 1 && k.w[b - 1] == 0.0) --b;
  k.w = std::vector<double>(k.w.begin() + static_cast<long>(a), k.w.begin() + static_cast<long>(b));
  k.lo += static_cast<long>(a);
  return k;
}

double Pulse_At(const std::vector<double>& pulse, double x) {
  const long n = static_cast<long>(pulse.size());
  const double base = std::floor(x);
  const long i = static_cast<long>(base);
  const double f = x - base;
  auto at = [&](long k) { return (k >= 0 && k < n) ? pulse[static_cast<std::size_t>(k)] : 0.0; };
  if (f == 0.0) return at(i);
  return (1.0 - f) * at(i) + f * at(i + 1);
}

void Append_Cursors(const std::vector<double>& pulse, double x, int samples_per_bit, bool with_main,
                    std::vector<double>& out) {
  const double n = static_cast<double>(pulse.size());
  const double spb = samples_per_bit;
  // x + k spb must lie in (-1, n) for the cursor to reach the pulse.
  const long k_lo = static_cast<long>(std::floor((-1.0 - x) / spb)) + 1;
  const long k_hi = static_cast<long>(std::ceil((n - x) / spb)) - 1;
  for (long k = k_lo; k <= k_hi; ++k) {
    if (k == 0 && !with_main) continue;
    const double c = Pulse_At(pulse, x + static_cast<double>(k) * spb);
    if (c != 0.0) out.push_back(c);
  }
}

double Mix_At(const std::vector<double>& g, long first, const JitterKernel& kernel, long q) {
  double sum = 0.0;
  const double* base = g.data() + (q + kernel.lo - first);
  for (std::size_t n = 0; n < kernel.w.size(); ++n) sum += kernel.w[n] * base[n];
  return sum;
}

}  // namespace corvane::amisim
