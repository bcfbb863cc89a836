#include "host/analysis/pulse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvane::amisim {

std::vector<double> Pulse_From_Impulse(const std::vector<double>& impulse, double dt, int samples_per_bit) {
  const int n = static_cast<int>(impulse.size());
  std::vector<double> pulse(static_cast<std::size_t>(n + samples_per_bit - 1), 0.0);
  // Summed afresh for every k (no running sum), so that no rounding drifts
  // along a long response.
  for (int k = 0; k < n + samples_per_bit - 1; ++k) {
    double sum = 0.0;
    for (int j = std::max(0, k - samples_per_bit + 1); j <= std::min(k, n - 1); ++j) {
      sum += impulse[static_cast<std::size_t>(j)] * dt;
    }
    pulse[static_cast<std::size_t>(k)] = sum;
  }
  return pulse;
}

double Open_Span(const std::vector<double>& opening, int best) {
  const int n = static_cast<int>(opening.size());
  if (best < 0 || best >= n || !(opening[static_cast<std::size_t>(best)] > 0.0)) return 0.0;
  auto at = [&](int i) { return opening[static_cast<std::size_t>(i)]; };
  int lo = best;
  while (lo > 0 && at(lo - 1) > 0.0) --lo;
  int hi = best;
  while (hi < n - 1 && at(hi + 1) > 0.0) ++hi;
  double span = hi - lo;
  // Fraction of a sample to the zero crossing beyond each end.
  if (lo > 0) span += at(lo) / (at(lo) - at(lo - 1));
  if (hi < n - 1) span += at(hi) / (at(hi) - at(hi + 1));
  return span;
}

PulseMetrics Analyse_Pulse(const std::vector<double>& pulse, int samples_per_bit) {
  PulseMetrics m;
  const int n = static_cast<int>(pulse.size());
  const int spb = samples_per_bit;
  if (n == 0) return m;
  auto p = [&](int k) { return (k >= 0 && k < n) ? pulse[static_cast<std::size_t>(k)] : 0.0; };
  for (int k = 1; k < n; ++k) {
    if (pulse[static_cast<std::size_t>(k)] > pulse[static_cast<std::size_t>(m.main_index)]) m.main_index = k;
  }
  const int k0 = m.main_index;
  m.main_cursor = p(k0);
  for (int k = k0 - spb; k >= 0; k -= spb) {
    m.pre_cursors.push_back(p(k));
    m.pre_isi += std::fabs(p(k));
  }
  for (int k = k0 + spb; k < n; k += spb) {
    m.post_cursors.push_back(p(k));
    m.post_isi += std::fabs(p(k));
  }
  // Opening over phases k0 - spb .. k0 + spb, index o + spb.
  std::vector<double> opening;
  for (int o = -spb; o <= spb; ++o) {
    double eh = p(k0 + o);
    for (int k = k0 + o - spb; k > -spb; k -= spb) eh -= std::fabs(p(k));
    for (int k = k0 + o + spb; k < n; k += spb) eh -= std::fabs(p(k));
    opening.push_back(eh);
  }
  int best = spb;
  for (int o = -spb / 2; o <= spb / 2; ++o) {
    if (opening[static_cast<std::size_t>(o + spb)] > opening[static_cast<std::size_t>(best)]) best = o + spb;
  }
  m.best_offset = best - spb;
  m.eye_height = opening[static_cast<std::size_t>(best)];
  m.eye_width = Open_Span(opening, best);
  return m;
}

}  // namespace corvane::amisim
