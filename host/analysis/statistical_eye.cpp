#include "host/analysis/statistical_eye.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "host/analysis/jitter_mix.h"
#include "host/analysis/pulse.h"
#include "host/analysis/voltage_density.h"

namespace corvane::amisim {

namespace {

double Log10_Ber(double ber) { return std::log10(std::max(ber, 1e-300)); }

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::invalid_argument("statistical eye: " + what);
}

void Check_Options(const std::vector<double>& victim, const std::vector<std::vector<double>>& aggressors,
                   int samples_per_bit, double bit_time, const StatEyeOptions& o) {
  Check(samples_per_bit >= 2, "samples per bit must be at least 2");
  Check(std::isfinite(bit_time) && bit_time > 0.0, "the bit time must be positive");
  Check(!victim.empty(), "the victim pulse is empty");
  for (const double v : victim) Check(std::isfinite(v), "the victim pulse holds a value that is not finite");
  for (const std::vector<double>& a : aggressors) {
    for (const double v : a) Check(std::isfinite(v), "an aggressor pulse holds a value that is not finite");
  }
  auto non_negative = [](double v) { return std::isfinite(v) && v >= 0.0; };
  Check(non_negative(o.noise_rms), "the noise must be finite and >= 0");
  Check(non_negative(o.rj_rms) && non_negative(o.dj_pp) && non_negative(o.dcd),
        "the jitter must be finite and >= 0");
  Check(std::isfinite(o.ber_target) && o.ber_target > 0.0 && o.ber_target < 0.5,
        "the BER target must lie in (0, 0.5)");
  Check(o.levels == 2 || o.levels == 4, "levels must be 2 (NRZ) or 4 (PAM4)");
  Check(std::isfinite(o.aggressor_skew_ui), "the aggressor skew must be finite");
  Check(non_negative(o.voltage_step), "the voltage step must be finite and >= 0");
  Check(o.phase_factor >= 0, "the phase factor must be >= 0");
}

// Largest sum over cursors of |p| for any phase: linear interpolation keeps it
// at most the largest over the sample phases.
double Peak_Reach(const std::vector<double>& pulse, int spb) {
  double most = 0.0;
  for (int r = 0; r < spb; ++r) {
    double sum = 0.0;
    for (std::size_t k = static_cast<std::size_t>(r); k < pulse.size(); k += static_cast<std::size_t>(spb)) {
      sum += std::fabs(pulse[k]);
    }
    most = std::max(most, sum);
  }
  return most;
}

// The sample at the middle of the peak-distortion eye's open span (the best
// phase when it is closed), so that the one-UI window holds the whole eye
// also when the pulse is flat on top.
double Window_Centre(const std::vector<double>& pulse, int spb) {
  const PulseMetrics metrics = Analyse_Pulse(pulse, spb);
  const long k0 = metrics.main_index;
  const long best = k0 + std::lround(metrics.best_offset);
  auto opening = [&](long k) {
    double eh = Pulse_At(pulse, static_cast<double>(k));
    for (long j = k - spb; j > -spb; j -= spb) eh -= std::fabs(Pulse_At(pulse, static_cast<double>(j)));
    for (long j = k + spb; j < static_cast<long>(pulse.size()); j += spb) {
      eh -= std::fabs(Pulse_At(pulse, static_cast<double>(j)));
    }
    return eh;
  };
  if (!(opening(best) > 0.0)) return static_cast<double>(best);
  long lo = best;
  while (lo > best - spb && opening(lo - 1) > 0.0) --lo;
  long hi = best;
  while (hi < best + spb && opening(hi + 1) > 0.0) ++hi;
  return static_cast<double>((lo + hi) / 2);
}

// Direct convolution of two densities on the grid.
GridDensity Convolve(const GridDensity& a, const GridDensity& b) {
  GridDensity c;
  c.lo = a.lo + b.lo;
  c.p.assign(a.p.size() + b.p.size() - 1, 0.0);
  for (std::size_t i = 0; i < a.p.size(); ++i) {
    for (std::size_t j = 0; j < b.p.size(); ++j) c.p[i + j] += a.p[i] * b.p[j];
  }
  return c;
}

// Tails of y given each symbol level at one phase, from the densities given
// the positive levels (a negative level's density is the mirror image).
class LevelTails {
 public:
  LevelTails(const std::vector<GridDensity>& rails, const TailKernel& kernel, int levels) : levels_(levels) {
    tails_.reserve(rails.size());
    for (const GridDensity& r : rails) tails_.emplace_back(r.view(), kernel);
  }
  double Lower(int level, long t) const {
    const int half = levels_ / 2;
    return level >= half ? tails_[static_cast<std::size_t>(level - half)].Lower(t)
                         : tails_[static_cast<std::size_t>(levels_ - 1 - level - half)].Upper(-t);
  }
  double Upper(int level, long t) const {
    const int half = levels_ / 2;
    return level >= half ? tails_[static_cast<std::size_t>(level - half)].Upper(t)
                         : tails_[static_cast<std::size_t>(levels_ - 1 - level - half)].Lower(-t);
  }
  // BER of the eye between levels e and e + 1 at threshold t dv.
  double Ber(int e, long t) const { return 0.5 * (Lower(e + 1, t) + Upper(e, t)); }

 private:
  int levels_;
  std::vector<TailProbabilities> tails_;
};

// Where ber crosses target walking from t_in (ber <= target) in direction dir,
// in bins with the fraction interpolated in log10 BER; limit if it never does.
double Crossing(const std::function<double(long)>& ber, long t_in, int dir, long stride, long limit,
                double target) {
  long in = t_in;
  long out = t_in;
  double b_out = 0.0;
  for (;;) {
    const long next = in + dir * stride;
    if ((dir > 0 && next > limit) || (dir < 0 && next < limit)) {
      out = limit;
      b_out = ber(out);
      if (b_out <= target) return static_cast<double>(limit);
      break;
    }
    b_out = ber(next);
    if (b_out > target) {
      out = next;
      break;
    }
    in = next;
  }
  // Bisect to neighbouring bins.
  while (std::labs(out - in) > 1) {
    const long mid = in + (out - in) / 2;
    const double b = ber(mid);
    if (b > target) {
      out = mid;
      b_out = b;
    } else {
      in = mid;
    }
  }
  const double l_in = Log10_Ber(ber(in));
  const double l_out = Log10_Ber(b_out);
  const double frac = l_out > l_in ? (std::log10(target) - l_in) / (l_out - l_in) : 0.0;
  return static_cast<double>(in) + dir * std::clamp(frac, 0.0, 1.0);
}

struct EyeAtPhase {
  std::vector<double> height;   // per eye [V]
  std::vector<double> min_ber;  // per eye, at its best threshold
  double worst_height = 0.0;
  double worst_min_ber = 0.0;
};

// Vertical openings of every eye at one phase.
EyeAtPhase Measure_Eyes(const LevelTails& tails, const std::vector<double>& level_values, double c0,
                        double dv, long stride, long range, double target) {
  const int eyes = static_cast<int>(level_values.size()) - 1;
  EyeAtPhase r;
  r.worst_height = std::numeric_limits<double>::infinity();
  for (int e = 0; e < eyes; ++e) {
    auto ber = [&](long t) { return tails.Ber(e, t); };
    const double a = level_values[static_cast<std::size_t>(e)] * c0 / dv;
    const double b = level_values[static_cast<std::size_t>(e + 1)] * c0 / dv;
    long t_best = std::lround(0.5 * (a + b));
    double b_best = ber(t_best);
    const long from = static_cast<long>(std::ceil(std::min(a, b)));
    const long to = static_cast<long>(std::floor(std::max(a, b)));
    for (long t = from; t <= to; t += stride) {
      const double v = ber(t);
      if (v < b_best) {
        b_best = v;
        t_best = t;
      }
    }
    for (long t = t_best - stride + 1; t < t_best + stride; ++t) {
      const double v = ber(t);
      if (v < b_best) {
        b_best = v;
        t_best = t;
      }
    }
    double height = 0.0;
    if (b_best <= target) {
      const double hi = Crossing(ber, t_best, +1, stride, range, target);
      const double lo = Crossing(ber, t_best, -1, stride, -range, target);
      height = (hi - lo) * dv;
    }
    r.height.push_back(height);
    r.min_ber.push_back(b_best);
    r.worst_height = std::min(r.worst_height, height);
    r.worst_min_ber = std::max(r.worst_min_ber, b_best);
  }
  return r;
}

}  // namespace

StatEyeResult Analyse_Statistical_Eye(const std::vector<double>& victim_pulse,
                                      const std::vector<std::vector<double>>& aggressor_pulses,
                                      int samples_per_bit, double bit_time, const StatEyeOptions& options) {
  Check_Options(victim_pulse, aggressor_pulses, samples_per_bit, bit_time, options);
  const StatEyeOptions& o = options;
  const int spb = samples_per_bit;
  const double sample = bit_time / spb;
  const int levels = o.levels;
  const double target = o.ber_target;
  const SymbolAlphabet alphabet = Alphabet_For_Levels(levels);
  std::vector<double> level_values;  // ascending
  for (int i = 0; i < levels; ++i) level_values.push_back(0.5 * (2.0 * i - (levels - 1)) / (levels - 1));
  std::vector<double> rail_levels(level_values.begin() + levels / 2, level_values.end());

  // Phase grid: fine index q at pulse sample centre + q / m.
  const int m = o.phase_factor > 0 ? o.phase_factor : Phase_Factor(sample, spb, o.rj_rms, o.dj_pp, o.dcd);
  const double h = sample / m;
  const JitterKernel jitter = Make_Jitter_Kernel(h, o.rj_rms, o.dj_pp, o.dcd);
  const double centre = Window_Centre(victim_pulse, spb);
  const long half = static_cast<long>(spb) * m / 2;  // window -half .. half
  const long q_first = -half + jitter.lo;
  const long q_last = half + jitter.hi();
  const std::size_t phases = static_cast<std::size_t>(q_last - q_first + 1);
  auto position = [&](long q) { return centre + static_cast<double>(q) / m; };

  // Voltage grid.
  double reach = 0.5 * Peak_Reach(victim_pulse, spb);
  for (const std::vector<double>& a : aggressor_pulses) reach += 0.5 * Peak_Reach(a, spb);
  double dv = o.voltage_step;
  if (dv == 0.0) {
    dv = o.noise_rms > 0.0 ? o.noise_rms / 20.0 : reach / 2048.0;
    dv = std::max(dv, reach / 32768.0);
    if (dv == 0.0) dv = 1e-6;  // no pulse and no noise: any grid will do
  }

  // Crosstalk at any phase: each aggressor the average of its densities over
  // the sample phases of a UI; all of them convolved.
  GridDensity any_phase;
  if (o.aggressor_phase_any) {
    any_phase.p = {1.0};
    for (const std::vector<double>& a : aggressor_pulses) {
      std::vector<std::vector<double>> per_phase(static_cast<std::size_t>(spb));
      long width = 0;
      for (int r = 0; r < spb; ++r) {
        Append_Cursors(a, r, spb, true, per_phase[static_cast<std::size_t>(r)]);
        width =
            std::max(width, InterferenceDensity::Reach(alphabet, dv, per_phase[static_cast<std::size_t>(r)]));
      }
      InterferenceDensity builder(alphabet, dv, width);
      GridDensity average;
      average.lo = -width;
      average.p.assign(static_cast<std::size_t>(2 * width + 1), 0.0);
      for (std::vector<double>& cursors : per_phase) {
        const DensityView d = builder.Build(cursors);
        for (long j = 0; j < d.n; ++j)
          average.p[static_cast<std::size_t>(d.lo - average.lo + j)] += d.p[j] / spb;
      }
      any_phase = Convolve(any_phase, average);
    }
  }
  const TailKernel kernel(o.noise_rms, dv, any_phase.view());

  // Interference (victim ISI and crosstalk at the fixed skew) and the main
  // cursor at every fine phase.
  std::vector<std::vector<double>> cursors(phases);
  std::vector<double> c0(phases);
  long capacity = 0;
  for (std::size_t i = 0; i < phases; ++i) {
    const double x = position(q_first + static_cast<long>(i));
    c0[i] = Pulse_At(victim_pulse, x);
    Append_Cursors(victim_pulse, x, spb, false, cursors[i]);
    if (!o.aggressor_phase_any) {
      for (const std::vector<double>& a : aggressor_pulses) {
        Append_Cursors(a, x + o.aggressor_skew_ui * spb, spb, true, cursors[i]);
      }
    }
    capacity = std::max(capacity, InterferenceDensity::Reach(alphabet, dv, cursors[i]));
  }
  InterferenceDensity builder(alphabet, dv, capacity);
  // All the densities in one store, each at offset[i] with half-width half_width[i].
  std::vector<double> store;
  store.reserve(phases * static_cast<std::size_t>(2 * capacity + 1));
  std::vector<std::size_t> offset(phases);
  std::vector<long> half_width(phases);
  long rail_half = 0;
  for (std::size_t i = 0; i < phases; ++i) {
    const DensityView d = builder.Build(cursors[i]);
    offset[i] = store.size();
    half_width[i] = -d.lo;
    store.insert(store.end(), d.p, d.p + d.n);
    rail_half =
        std::max(rail_half, half_width[i] + static_cast<long>(std::ceil(0.5 * std::fabs(c0[i]) / dv)) + 2);
  }
  auto interference = [&](std::size_t i) {
    return DensityView{-half_width[i], store.data() + offset[i], 2 * half_width[i] + 1};
  };
  auto index = [&](long q) { return static_cast<std::size_t>(q - q_first); };

  // Densities of y given each positive level at phase q, jitter mixed.
  std::vector<GridDensity> rails(rail_levels.size());
  auto mixed_rails = [&](long q) -> const std::vector<GridDensity>& {
    for (std::size_t r = 0; r < rail_levels.size(); ++r) {
      rails[r].lo = -rail_half;
      rails[r].p.assign(static_cast<std::size_t>(2 * rail_half + 1), 0.0);
      for (std::size_t n = 0; n < jitter.w.size(); ++n) {
        const std::size_t at = index(q + jitter.lo + static_cast<long>(n));
        Add_Shifted(interference(at), rail_levels[r] * c0[at] / dv, jitter.w[n], rails[r]);
      }
    }
    return rails;
  };
  auto c0_at = [&](long q) { return Pulse_At(victim_pulse, position(q)); };

  StatEyeResult res;
  res.ber_target = target;
  res.levels = levels;
  res.phase_origin = centre;
  res.voltage_step = dv;
  res.phase_step = h;

  // Thresholds of the contour grid, +-range bins in steps of stride: every
  // received value with noise out to 14 sigma.
  const long range = rail_half + kernel.reach() + 1;
  const long stride = std::max(1L, range / 100);
  const long steps = range / stride;
  for (long k = -steps; k <= steps; ++k)
    res.contour_threshold.push_back(static_cast<double>(k * stride) * dv);

  // The eye at the sample phases of the window.
  long best_q = 0;
  EyeAtPhase best_eye;
  bool have_best = false;
  auto better = [](const EyeAtPhase& a, const EyeAtPhase& b) {
    if (a.worst_height != b.worst_height) return a.worst_height > b.worst_height;
    return a.worst_min_ber < b.worst_min_ber;
  };
  const int eyes = levels - 1;
  for (long q = -(half / m) * m; q <= half; q += m) {
    const std::vector<GridDensity>& mixed = mixed_rails(q);
    const LevelTails tails(mixed, kernel, levels);
    const double c = c0_at(q);
    res.contour_phase_ui.push_back(static_cast<double>(q) / (static_cast<double>(m) * spb));
    // Tails of every level at the grid's thresholds and at the cell edges
    // between them (the edges of the density cells).
    const std::size_t count = static_cast<std::size_t>(2 * steps + 1);
    std::vector<double> lower(static_cast<std::size_t>(levels) * (count + 1));
    std::vector<double> upper(lower.size());
    for (int i = 0; i < levels; ++i) {
      for (std::size_t k = 0; k <= count; ++k) {
        const long edge = (static_cast<long>(k) - steps) * stride - stride / 2;
        lower[static_cast<std::size_t>(i) * (count + 1) + k] = tails.Lower(i, edge);
        upper[static_cast<std::size_t>(i) * (count + 1) + k] = tails.Upper(i, edge);
      }
    }
    for (long k = -steps; k <= steps; ++k) {
      const long t = k * stride;
      const double v = static_cast<double>(t) * dv;
      int e = 0;
      for (int i = 1; i < levels - 1; ++i) {
        if (v >= level_values[static_cast<std::size_t>(i)] * c) e = i;
      }
      res.contour_ber.push_back(tails.Ber(e, t));
      // Probability of y in the cell around t, over all symbols: from the
      // tail on the side where it is the smaller.
      const std::size_t k1 = static_cast<std::size_t>(k + steps);
      double mass = 0.0;
      for (std::size_t i = 0; i < static_cast<std::size_t>(levels); ++i) {
        const double* lo = &lower[i * (count + 1)];
        const double* up = &upper[i * (count + 1)];
        mass += lo[k1 + 1] <= 0.5 ? lo[k1 + 1] - lo[k1] : up[k1] - up[k1 + 1];
      }
      res.contour_density.push_back(std::max(0.0, mass / levels));
    }
    const EyeAtPhase eye = Measure_Eyes(tails, level_values, c, dv, stride, range, target);
    if (!have_best || better(eye, best_eye)) {
      best_eye = eye;
      best_q = q;
      have_best = true;
    }
  }
  // Refined on the fine grid between the neighbouring sample phases, by
  // halving the step around the best so far.
  for (long step = m / 2; step >= 1; step /= 2) {
    const long around = best_q;
    for (const long q : {around - step, around + step}) {
      if (q < -half || q > half) continue;
      const std::vector<GridDensity>& mixed = mixed_rails(q);
      const LevelTails tails(mixed, kernel, levels);
      const EyeAtPhase eye = Measure_Eyes(tails, level_values, c0_at(q), dv, stride, range, target);
      if (better(eye, best_eye)) {
        best_eye = eye;
        best_q = q;
      }
    }
  }
  const double c_best = c0_at(best_q);
  res.best_phase_ui = static_cast<double>(best_q) / (static_cast<double>(m) * spb);
  res.main_cursor = c_best;
  res.eye_heights = best_eye.height;
  res.eye_height_ber = best_eye.worst_height;

  // Bathtubs at each eye's threshold (the middle of its levels at the best
  // phase, on the nearest bin): unmixed BER at every fine phase, then mixed.
  std::vector<long> threshold_bins;
  for (int e = 0; e < eyes; ++e) {
    const double v =
        0.5 * (level_values[static_cast<std::size_t>(e)] + level_values[static_cast<std::size_t>(e + 1)]) *
        c_best;
    threshold_bins.push_back(std::lround(v / dv));
    res.thresholds.push_back(static_cast<double>(threshold_bins.back()) * dv);
  }
  std::vector<std::vector<double>> unmixed(static_cast<std::size_t>(eyes), std::vector<double>(phases));
  for (std::size_t i = 0; i < phases; ++i) {
    for (int e = 0; e < eyes; ++e) {
      // BER_e = 1/2 [P(y < v | level e + 1) + P(y > v | level e)], the
      // negative levels through their mirror images.
      const long t = threshold_bins[static_cast<std::size_t>(e)];
      double sum = 0.0;
      for (const int level : {e + 1, e}) {
        const bool mirror = level < levels / 2;
        const std::size_t r =
            static_cast<std::size_t>(mirror ? levels - 1 - level - levels / 2 : level - levels / 2);
        const double s = rail_levels[r] * c0[i] / dv;
        const bool lower_tail = (level == e + 1) != mirror;
        const long at = mirror ? -t : t;
        sum += lower_tail ? Lower_Tail(interference(i), s, kernel, at)
                          : Upper_Tail(interference(i), s, kernel, at);
      }
      unmixed[static_cast<std::size_t>(e)][i] = 0.5 * sum;
    }
  }
  std::vector<std::vector<double>> bathtubs(static_cast<std::size_t>(eyes));
  for (long q = -half; q <= half; ++q) {
    double worst = 0.0;
    for (int e = 0; e < eyes; ++e) {
      const double b = Mix_At(unmixed[static_cast<std::size_t>(e)], q_first, jitter, q);
      bathtubs[static_cast<std::size_t>(e)].push_back(b);
      worst = std::max(worst, b);
    }
    res.bathtub_phase_ui.push_back(static_cast<double>(q) / (static_cast<double>(m) * spb));
    res.bathtub_ber.push_back(worst);
  }
  res.eye_width_ber = std::numeric_limits<double>::infinity();
  for (int e = 0; e < eyes; ++e) {
    const std::vector<double>& tub = bathtubs[static_cast<std::size_t>(e)];
    auto ber = [&](long q) { return tub[static_cast<std::size_t>(q + half)]; };
    double width = 0.0;
    if (ber(best_q) <= target) {
      const double right = Crossing(ber, best_q, +1, 1, half, target);
      const double left = Crossing(ber, best_q, -1, 1, -half, target);
      width = (right - left) * h;
    }
    res.eye_widths.push_back(width);
    res.eye_width_ber = std::min(res.eye_width_ber, width);
  }

  // COM-style margin at the best phase, jitter included.
  {
    const std::vector<GridDensity>& mixed = mixed_rails(best_q);
    const LevelTails tails(mixed, kernel, levels);
    res.signal_amplitude = 0.5 * c_best / (levels - 1);
    double a_ni = 0.0;
    for (int e = 0; e < eyes; ++e) {
      // Lower tail of level e + 1 and upper tail of level e, each measured
      // from the level: the interference amplitude exceeded with the target.
      for (const int side : {0, 1}) {
        const int level = side == 0 ? e + 1 : e;
        const double at = level_values[static_cast<std::size_t>(level)] * c_best / dv;
        const long t0 = side == 0 ? static_cast<long>(std::floor(at)) : static_cast<long>(std::ceil(at));
        const int dir = side == 0 ? -1 : +1;
        auto tail = [&](long t) { return side == 0 ? tails.Lower(level, t) : tails.Upper(level, t); };
        if (tail(t0 + dir) == 0.0) continue;  // nothing a bin or more beyond the level
        // The tail probability falls walking away from the level; find where
        // it reaches the target.
        long in = t0;  // tail > target side
        long out = t0;
        const long span = range + kernel.reach() + rail_half;
        long stride_out = 1;
        while (tail(out) > target && std::labs(out - t0) < span) {
          in = out;
          out += dir * stride_out;
          stride_out *= 2;
        }
        while (std::labs(out - in) > 1) {
          const long mid = in + (out - in) / 2;
          if (tail(mid) > target) {
            in = mid;
          } else {
            out = mid;
          }
        }
        const double l_in = Log10_Ber(tail(in));
        const double l_out = Log10_Ber(tail(out));
        const double frac = l_in > l_out ? (l_in - std::log10(target)) / (l_in - l_out) : 0.0;
        const double crossing = static_cast<double>(in) + dir * std::clamp(frac, 0.0, 1.0);
        a_ni = std::max(a_ni, std::fabs(at - crossing) * dv);
      }
    }
    res.interference_amplitude = a_ni;
    // No signal (the main cursor at the best phase not above 0): -inf.
    const double inf = std::numeric_limits<double>::infinity();
    res.com_db = !(res.signal_amplitude > 0.0) ? -inf
                 : a_ni > 0.0                  ? 20.0 * std::log10(res.signal_amplitude / a_ni)
                                               : inf;
  }
  return res;
}

}  // namespace corvane::amisim
