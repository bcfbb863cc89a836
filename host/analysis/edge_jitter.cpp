#include "host/analysis/edge_jitter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::amisim {

namespace {

// Edges whose largest move over the jitter stays below this many voltage bins
// are taken as still.
constexpr double kMove = 1.0 / 4.0;

// Adds weight w at the continuous bin position v, split over floor(v) and
// floor(v) + 1, into dense[.. - first].
void Split_Into(double v, double w, long first, std::vector<double>& dense) {
  const double base = std::floor(v);
  const double f = v - base;
  const std::size_t i = static_cast<std::size_t>(static_cast<long>(base) - first);
  dense[i] += w * (1.0 - f);
  dense[i + 1] += w * f;
}

// The clones below are chosen by an ifunc resolver when the library loads,
// before ThreadSanitizer's runtime is ready (it crashes there): a
// ThreadSanitizer build keeps the default clone alone.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define CORVANE_AVX2_CLONES 1
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#undef CORVANE_AVX2_CLONES
#endif
#endif
#endif

// out[j] += w in[j], j < n: each element alone, so wider vectors give the
// same sums; on x86-64 Linux also built for AVX2 and chosen at load time.
#ifdef CORVANE_AVX2_CLONES
__attribute__((target_clones("avx2", "default")))
#endif
void Add_Scaled(double* __restrict out, const double* __restrict in, double w, long n) {
  for (long j = 0; j < n; ++j) out[j] += w * in[j];
}

#ifdef CORVANE_AVX2_CLONES
__attribute__((target_clones("avx2", "default")))
#endif
void Add_Scaled4(double* __restrict out, const double* __restrict i0, const double* __restrict i1,
                 const double* __restrict i2, const double* __restrict i3, const double* w, long n) {
  const double w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
  for (long j = 0; j < n; ++j) out[j] += (w0 * i0[j] + w1 * i1[j]) + (w2 * i2[j] + w3 * i3[j]);
}

// to += from * (the sparse kernel of taps at bin offsets), growing to's support.
void Convolve_Into(const GridDensity& from, const std::vector<long>& at, const std::vector<double>& w,
                   GridDensity& to, std::vector<double>& padded) {
  if (from.p.empty() || at.empty()) return;
  const long lo = from.lo + at.front();
  const long hi = from.hi() + at.back();
  if (to.p.empty()) {
    to.lo = lo;
    to.p.assign(static_cast<std::size_t>(hi - lo + 1), 0.0);
  } else if (lo < to.lo || hi > to.hi()) {
    const long new_lo = std::min(lo, to.lo);
    const long new_hi = std::max(hi, to.hi());
    std::vector<double> grown(static_cast<std::size_t>(new_hi - new_lo + 1), 0.0);
    std::copy(to.p.begin(), to.p.end(), grown.begin() + (to.lo - new_lo));
    to.p.swap(grown);
    to.lo = new_lo;
  }
  const long n = static_cast<long>(from.p.size());
  const std::size_t taps = at.size();
  if (taps < 8) {
    for (std::size_t t = 0; t < taps; ++t)
      Add_Scaled(to.p.data() + (from.lo + at[t] - to.lo), from.p.data(), w[t], n);
    return;
  }
  // Many taps: four at a time into the same output, from a zero-padded copy
  // of the input, so that the output is loaded and stored once per four.
  const long span = at.back() - at.front();
  padded.assign(static_cast<std::size_t>(n + 2 * span), 0.0);
  std::copy(from.p.begin(), from.p.end(), padded.begin() + span);
  double* out = to.p.data() + (lo - to.lo);
  const long count = n + span;
  std::size_t t = 0;
  for (; t + 4 <= taps; t += 4) {
    const double* base = padded.data() + span + at.front();
    Add_Scaled4(out, base - at[t], base - at[t + 1], base - at[t + 2], base - at[t + 3], w.data() + t, count);
  }
  for (; t < taps; ++t) Add_Scaled(out, padded.data() + span + at.front() - at[t], w[t], count);
}

}  // namespace

EdgeDensityBuilder::EdgeDensityBuilder(const std::vector<double>& victim, int samples_per_bit, double dt,
                                       const std::vector<double>& level_values, const JitterKernel& jitter,
                                       double jitter_step, double dcd, double dv, double sj,
                                       double sj_radians_per_ui, int sj_phases)
    : victim_(victim),
      spb_(samples_per_bit),
      levels_(level_values),
      alphabet_(Alphabet_For_Levels(static_cast<int>(level_values.size()))),
      dcd_half_(0.5 * dcd / dt),
      dv_(dv),
      sj_(sj / dt),
      sj_step_(sj_radians_per_ui),
      sj_phases_(sj > 0.0 ? std::max(1, sj_phases) : 1) {
  for (std::size_t n = 0; n < jitter.w.size(); ++n) {
    if (jitter.w[n] < 1e-20) continue;
    offsets_.push_back(static_cast<double>(jitter.lo + static_cast<long>(n)) * jitter_step / dt);
    weights_.push_back(jitter.w[n]);
  }
  // s[i] = p[i] + s[i - spb]; beyond the pulse the cursors of each phase are
  // all summed and s repeats with period spb.
  const std::size_t size = victim_.size() + static_cast<std::size_t>(spb_);
  step_.assign(size, 0.0);
  for (std::size_t i = 0; i < size; ++i) {
    const double p = i < victim_.size() ? victim_[i] : 0.0;
    step_[i] = p + (i >= static_cast<std::size_t>(spb_) ? step_[i - static_cast<std::size_t>(spb_)] : 0.0);
  }
}

double EdgeDensityBuilder::Step_At(double u) const {
  const long size = static_cast<long>(step_.size());
  auto at = [&](long i) {
    if (i < 0) return 0.0;
    if (i >= size) i = size - spb_ + (i - size) % spb_;
    return step_[static_cast<std::size_t>(i)];
  };
  const double base = std::floor(u);
  const long i = static_cast<long>(base);
  const double f = u - base;
  if (f == 0.0) return at(i);
  return (1.0 - f) * at(i) + f * at(i + 1);
}

void EdgeDensityBuilder::Advance(const std::vector<GridDensity>& from, long k, double x, double delay,
                                 int only, std::vector<GridDensity>& to) const {
  const int levels = static_cast<int>(levels_.size());
  const double u = x + static_cast<double>(k * spb_);
  const double c = Pulse_At(victim_, u);
  const double s0 = Step_At(u);
  // d_k over the jitter offsets, for a rising and a falling edge.
  std::vector<double> rise(offsets_.size());
  std::vector<double> fall(offsets_.size());
  for (std::size_t n = 0; n < offsets_.size(); ++n) {
    rise[n] = Step_At(u - delay - offsets_[n] - dcd_half_) - s0;
    fall[n] = Step_At(u - delay - offsets_[n] + dcd_half_) - s0;
  }
  std::vector<double> dense;
  std::vector<long> at;
  std::vector<double> w;
  for (GridDensity& d : to) d = GridDensity{};
  for (int b = 0; b < levels; ++b) {
    if (only >= 0 && b != only) continue;
    const double pb = only >= 0 ? 1.0 : 1.0 / levels;
    const double shift = levels_[static_cast<std::size_t>(b)] * c / dv_;
    for (int a = 0; a < levels; ++a) {
      if (from[static_cast<std::size_t>(a)].p.empty()) continue;
      // The kernel of a -> b on the voltage grid.
      const double jump = (levels_[static_cast<std::size_t>(b)] - levels_[static_cast<std::size_t>(a)]) / dv_;
      const std::vector<double>& d = jump > 0.0 ? rise : fall;
      double lo = shift;
      double hi = shift;
      if (jump != 0.0) {
        for (const double v : d) {
          lo = std::min(lo, shift + jump * v);
          hi = std::max(hi, shift + jump * v);
        }
      }
      const long first = static_cast<long>(std::floor(lo));
      const long last = static_cast<long>(std::floor(hi)) + 1;
      dense.assign(static_cast<std::size_t>(last - first + 1), 0.0);
      if (jump == 0.0) {
        Split_Into(shift, pb, first, dense);
      } else {
        for (std::size_t n = 0; n < d.size(); ++n)
          Split_Into(shift + jump * d[n], pb * weights_[n], first, dense);
      }
      at.clear();
      w.clear();
      for (std::size_t i = 0; i < dense.size(); ++i) {
        if (dense[i] == 0.0) continue;
        at.push_back(first + static_cast<long>(i));
        w.push_back(dense[i]);
      }
      Convolve_Into(from[static_cast<std::size_t>(a)], at, w, to[static_cast<std::size_t>(b)], scratch_);
    }
  }
}

void EdgeDensityBuilder::Build(double x, const std::vector<double>& others,
                               std::vector<GridDensity>& out) const {
  if (!(sj_ > 0.0)) {
    Build_At(
        x, others, [](long) { return 0.0; }, out);
    return;
  }
  // The average over the sinusoid's phase at the decision.
  const int levels = static_cast<int>(levels_.size());
  std::vector<GridDensity> one;
  out.assign(static_cast<std::size_t>(levels), GridDensity{});
  for (int j = 0; j < sj_phases_; ++j) {
    const double phi = 2.0 * std::numbers::pi * (j + 0.5) / sj_phases_;
    Build_At(
        x, others, [&](long k) { return sj_ * std::sin(phi - sj_step_ * static_cast<double>(k)); }, one);
    for (std::size_t l = 0; l < one.size(); ++l) {
      Convolve_Into(one[l], {0}, {1.0 / sj_phases_}, out[l], scratch_);
    }
  }
}

template <class Shift>
void EdgeDensityBuilder::Build_At(double x, const std::vector<double>& others, const Shift& shift,
                                  std::vector<GridDensity>& out) const {
  const int levels = static_cast<int>(levels_.size());
  const double n = static_cast<double>(victim_.size());
  const double spb = spb_;
  // The cursors that reach the pulse: x + k spb in (-1, n).
  const long k_lo = static_cast<long>(std::floor((-1.0 - x) / spb)) + 1;
  const long k_hi = static_cast<long>(std::ceil((n - x) / spb)) - 1;
  // Edges that jitter moves by kMove bins or more; an early edge can reach
  // back from before the first cursor.
  double most = dcd_half_ + sj_;
  for (const double t : offsets_) most = std::max(most, std::fabs(t) + dcd_half_ + sj_);
  const double span = (levels_.back() - levels_.front()) / dv_;
  const long k_first = k_lo - static_cast<long>(std::ceil(most / spb)) - 1;
  std::vector<bool> moves(static_cast<std::size_t>(k_hi - k_first + 1), false);
  for (long k = k_first; k <= k_hi; ++k) {
    const double u = x + static_cast<double>(k) * spb;
    const double s0 = Step_At(u);
    const double e = shift(k);
    double moved = std::fabs(Step_At(u - e) - s0);
    for (const double t0 : offsets_) {
      const double t = t0 + e;
      moved = std::max(
          {moved, std::fabs(Step_At(u - t - dcd_half_) - s0), std::fabs(Step_At(u - t + dcd_half_) - s0)});
    }
    moves[static_cast<std::size_t>(k - k_first)] = moved * span >= kMove;
  }
  auto edge_moves = [&](long k) {
    return k >= k_first && k <= k_hi && moves[static_cast<std::size_t>(k - k_first)];
  };
  // Symbols in the recursion: a_0 and those on either side of an edge that moves.
  auto held = [&](long k) { return k == 0 || edge_moves(k) || edge_moves(k - 1); };
  // The other symbols: independent cursors.
  std::vector<double> cursors = others;
  for (long k = k_lo; k <= k_hi; ++k) {
    if (held(k)) continue;
    const double c = Pulse_At(victim_, x + static_cast<double>(k) * spb);
    if (c != 0.0) cursors.push_back(c);
  }
  InterferenceDensity builder(alphabet_, dv_, InterferenceDensity::Reach(alphabet_, dv_, cursors));
  const DensityView rest = builder.Build(cursors);
  // The recursion's state: densities per last symbol, or (between runs of
  // held symbols) one density that no later edge depends on.
  struct State {
    std::vector<GridDensity> by_symbol;
    GridDensity free;
    bool held = false;  // by_symbol valid
  };
  auto forget = [&](State& st) {
    if (!st.held) return;
    st.free = GridDensity{};
    for (const GridDensity& d : st.by_symbol) Convolve_Into(d, {0}, {1.0}, st.free, scratch_);
    st.held = false;
  };
  std::vector<GridDensity> next(static_cast<std::size_t>(levels));
  // Symbol k (held), all levels or only `only` with weight 1.
  auto step = [&](State& st, long k, int only) {
    if (st.held && held(k + 1) && edge_moves(k)) {
      Advance(st.by_symbol, k, x, shift(k), only, next);
      st.by_symbol.swap(next);
      return;
    }
    forget(st);
    const double c = Pulse_At(victim_, x + static_cast<double>(k) * spb);
    st.by_symbol.assign(static_cast<std::size_t>(levels), GridDensity{});
    for (int a = 0; a < levels; ++a) {
      if (only >= 0 && a != only) continue;
      GridDensity& d = st.by_symbol[static_cast<std::size_t>(a)];
      const double s = levels_[static_cast<std::size_t>(a)] * c / dv_;
      d.lo = st.free.lo + static_cast<long>(std::floor(s));
      d.p.assign(st.free.p.size() + 1, 0.0);
      Add_Shifted(st.free.view(), s, only >= 0 ? 1.0 : 1.0 / levels, d);
    }
    st.held = true;
  };
  State before;  // after the symbols older than a_0
  before.free.lo = rest.lo;
  before.free.p.assign(rest.p, rest.p + rest.n);
  for (long k = k_hi + 1; k >= 1; --k) {
    if (held(k)) step(before, k, -1);
  }
  // Without DCD, negating every symbol negates y and moves no edge
  // differently: the density given -a_0 is the mirror image of that given a_0.
  const bool mirrored = dcd_half_ == 0.0;
  out.assign(static_cast<std::size_t>(levels), GridDensity{});
  for (int level = mirrored ? levels / 2 : 0; level < levels; ++level) {
    State st = before;
    step(st, 0, level);
    for (long k = -1; k >= k_first; --k) {
      if (held(k)) step(st, k, -1);
    }
    forget(st);
    out[static_cast<std::size_t>(level)] = std::move(st.free);
  }
  if (mirrored) {
    for (int level = 0; level < levels / 2; ++level) {
      const GridDensity& from = out[static_cast<std::size_t>(levels - 1 - level)];
      GridDensity& to = out[static_cast<std::size_t>(level)];
      to.lo = -from.hi();
      to.p.assign(from.p.rbegin(), from.p.rend());
    }
  }
}

}  // namespace corvane::amisim
