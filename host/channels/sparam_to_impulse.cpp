#include "host/channels/sparam_to_impulse.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>

#include "host/channels/overlap_add.h"

namespace corvane::amisim {

namespace {

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};

// The measured response with its DC point: frequencies, magnitudes and
// unwrapped phases.
struct Polar {
  std::vector<double> f;
  std::vector<double> mag;
  std::vector<double> phase;
};

Polar WithDc(const std::vector<double>& f, const std::vector<Complex>& h, ChannelResponse& r) {
  constexpr double kPi = std::numbers::pi;
  std::vector<double> phase = Unwrapped_Phase(h);
  Polar p;
  double dc_mag = 0.0;
  double dc_phase = 0.0;
  if (f.front() > 0.0) {
    r.dc_extrapolated = true;
    dc_mag = std::abs(h[0]);
    double phase0 = phase[0];
    if (f.size() >= 2) {
      const double x = f[0] / (f[1] - f[0]);
      dc_mag -= x * (std::abs(h[1]) - std::abs(h[0]));
      phase0 -= x * (phase[1] - phase[0]);
    }
    dc_mag = std::max(dc_mag, 0.0);
    dc_phase = kPi * std::round(phase0 / kPi);
    p.f.push_back(0.0);
    p.mag.push_back(dc_mag);
    p.phase.push_back(dc_phase);
    for (std::size_t k = 0; k < f.size(); ++k) {
      p.f.push_back(f[k]);
      p.mag.push_back(std::abs(h[k]));
      p.phase.push_back(phase[k]);
    }
  } else {
    const double re = h[0].real();
    dc_mag = std::fabs(re);
    dc_phase = re < 0.0 ? kPi : 0.0;
    const double turns = 2.0 * kPi * std::round((dc_phase - phase[0]) / (2.0 * kPi));
    p.f = f;
    p.mag.resize(f.size());
    p.phase.resize(f.size());
    for (std::size_t k = 0; k < f.size(); ++k) {
      p.mag[k] = std::abs(h[k]);
      p.phase[k] = phase[k] + turns;
    }
    p.mag[0] = dc_mag;
    p.phase[0] = dc_phase;
  }
  r.dc_gain = dc_mag * std::cos(dc_phase);
  return p;
}

// Magnitude at x within p.f, interpolated linearly.
double MagnitudeAt(const Polar& p, double x) {
  const auto it = std::upper_bound(p.f.begin(), p.f.end(), x);
  if (it == p.f.begin()) return p.mag.front();
  if (it == p.f.end()) return p.mag.back();
  const std::size_t s = static_cast<std::size_t>(it - p.f.begin()) - 1;
  const double w = (x - p.f[s]) / (p.f[s + 1] - p.f[s]);
  return p.mag[s] + w * (p.mag[s + 1] - p.mag[s]);
}

// -dphi/domega by least squares over the points up to f_max (at least the
// first two).
double PhaseSlopeDelay(const Polar& p, double f_max) {
  std::size_t n = 0;
  while (n < p.f.size() && p.f[n] <= f_max) ++n;
  n = std::min(std::max<std::size_t>(n, 2), p.f.size());
  if (n < 2) return 0.0;
  double sx = 0.0;
  double sy = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    sx += p.f[k];
    sy += p.phase[k];
  }
  const double mx = sx / static_cast<double>(n);
  const double my = sy / static_cast<double>(n);
  double sxx = 0.0;
  double sxy = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    sxx += (p.f[k] - mx) * (p.f[k] - mx);
    sxy += (p.f[k] - mx) * (p.phase[k] - my);
  }
  if (!(sxx > 0.0)) return 0.0;
  return -(sxy / sxx) / (2.0 * std::numbers::pi);
}

// h [V/s] on n samples: the response on the uniform grid, rolled off, through
// the inverse real FFT.
std::vector<double> ImpulseOnGrid(const Polar& p, int n, double dt, double taper_fraction) {
  const int half = n / 2;
  const double df = 1.0 / (n * dt);
  const double f_top = std::min(p.f.back(), 0.5 / dt);
  const double f_a = (1.0 - taper_fraction) * f_top;
  std::unique_ptr<fftw_complex[], FftwFree> spectrum(fftw_alloc_complex(static_cast<std::size_t>(half) + 1));
  std::unique_ptr<double[], FftwFree> time(fftw_alloc_real(static_cast<std::size_t>(n)));
  std::size_t s = 0;
  for (int k = 0; k <= half; ++k) {
    const double x = k * df;
    Complex value = 0.0;
    if (x <= f_top) {
      while (s + 2 < p.f.size() && p.f[s + 1] < x) ++s;
      double mag = p.mag[s];
      double phase = p.phase[s];
      if (p.f.size() > 1) {
        const double w = std::clamp((x - p.f[s]) / (p.f[s + 1] - p.f[s]), 0.0, 1.0);
        mag += w * (p.mag[s + 1] - p.mag[s]);
        phase += w * (p.phase[s + 1] - p.phase[s]);
      }
      double taper = 1.0;
      if (x > f_a && f_top > f_a)
        taper = 0.5 * (1.0 + std::cos(std::numbers::pi * (x - f_a) / (f_top - f_a)));
      value = std::polar(taper * mag, phase);
    }
    if (k == 0 || k == half) value = value.real();
    spectrum[k][0] = value.real();
    spectrum[k][1] = value.imag();
  }
  fftw_plan plan = nullptr;
  {
    const std::lock_guard<std::mutex> planner(Fft_Planner_Lock());  // the planner is not thread-safe
    plan = fftw_plan_dft_c2r_1d(n, spectrum.get(), time.get(), FFTW_ESTIMATE);
  }
  fftw_execute(plan);
  {
    const std::lock_guard<std::mutex> planner(Fft_Planner_Lock());
    fftw_destroy_plan(plan);
  }
  std::vector<double> h(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) h[static_cast<std::size_t>(i)] = time[i] / n / dt;
  return h;
}

long RoundUp(long x, long step) { return (x + step - 1) / step * step; }

}  // namespace

ChannelResponse Impulse_From_Response(const std::vector<double>& f, const std::vector<Complex>& h,
                                      const ImpulseSpec& spec) {
  if (f.empty() || f.size() != h.size()) throw std::invalid_argument("no response to convert");
  ChannelResponse r;
  const double dt = spec.sample_interval;
  const long spb = std::max(1L, std::lround(spec.bit_time / dt));
  const Polar p = WithDc(f, h, r);
  const double f_nyquist = 0.5 / spec.bit_time;
  r.delay = PhaseSlopeDelay(p, f_nyquist);
  r.nyquist_measured = f_nyquist >= f.front() && f_nyquist <= f.back();
  r.nyquist_source = r.nyquist_measured      ? NyquistSource::kInterpolated
                     : f_nyquist < f.front() ? NyquistSource::kBelowData
                                             : NyquistSource::kBeyondData;
  r.nyquist_loss_db = 20.0 * std::log10(std::max(MagnitudeAt(p, f_nyquist), 1e-300));
  for (const Complex& x : h) r.largest_magnitude = std::max(r.largest_magnitude, std::abs(x));

  // The delay in whole samples, clamped in floating point first: a phase
  // slope from hostile data can reach far beyond any long (or be NaN). A
  // delay that the longest automatic response cannot hold does not size it.
  const long cap =
      std::min<long>(kMaxImpulseFft / 2, static_cast<long>(std::max(spec.max_ui, 1)) * spb) / spb * spb;
  r.length_cap = cap;
  const long longest = cap - 2 * spb;
  const double delay_steps = std::ceil(r.delay / dt - 1e-6);
  long delay_samples =
      delay_steps > 0.0 ? static_cast<long>(std::min(delay_steps, static_cast<double>(kMaxImpulseFft))) : 0L;
  const bool fixed = spec.length_samples > 0 || spec.length_ui > 0;
  if (!fixed && delay_samples + spec.min_ui * spb > longest) {
    r.delay_beyond_reach = true;
    delay_samples = 0;
  }
  const double f_top = std::min(p.f.back(), 0.5 / dt);
  const double transition = (spec.taper_fraction > 0.0 ? spec.taper_fraction : 1.0) * f_top;
  r.shortest_duration = std::max(r.delay, 0.0) +
                        (transition > 0.0 ? 1.0 / transition : std::numeric_limits<double>::infinity());
  const bool hopeless = !(r.shortest_duration <= static_cast<double>(longest) * dt);
  const long base = spec.length_samples > 0 ? spec.length_samples
                    : fixed                 ? spec.length_ui * spb
                                            : RoundUp(delay_samples + spec.min_ui * spb, spb);
  int n = 1024;
  while (n < 4 * base && n < kMaxImpulseFft) n *= 2;
  std::vector<double> full;
  long length = base;
  for (;;) {
    full = ImpulseOnGrid(p, n, dt, spec.taper_fraction);
    if (fixed) break;
    // Pulse response over the first half (the second holds negative times).
    const long half = n / 2;
    std::vector<double> pulse(static_cast<std::size_t>(half), 0.0);
    double sum = 0.0;
    double main = 0.0;
    for (long k = 0; k < half; ++k) {
      sum += full[static_cast<std::size_t>(k)] * dt;
      if (k >= spb) sum -= full[static_cast<std::size_t>(k - spb)] * dt;
      pulse[static_cast<std::size_t>(k)] = sum;
      main = std::max(main, std::fabs(sum));
    }
    long last = 0;
    for (long k = half - 1; k >= 0; --k) {
      if (std::fabs(pulse[static_cast<std::size_t>(k)]) > spec.tail_fraction * main) {
        last = k;
        break;
      }
    }
    const bool settled = last < half - 2 * spb;
    const bool at_cap = half >= cap || 2 * n > kMaxImpulseFft;
    if (settled || at_cap || hopeless) {
      const long wanted = RoundUp(last + 1 + spb, spb);
      r.tail_settled = settled && wanted <= cap;
      r.stopped_early = !settled && hopeless && !at_cap;
      length = std::min({std::max(base, wanted), half / spb * spb, cap});
      break;
    }
    n *= 2;
  }
  r.fft_length = n;
  length = std::min<long>(length, n);
  r.impulse.assign(full.begin(), full.begin() + length);

  double peak = 0.0;
  for (const double v : r.impulse) peak = std::max(peak, std::fabs(v));
  long arrival = 0;
  while (arrival < length && std::fabs(r.impulse[static_cast<std::size_t>(arrival)]) < 0.01 * peak) ++arrival;
  double before = 0.0;
  double total = 0.0;
  const long negative_from = n - (n - length) / 2;
  for (long k = 0; k < n; ++k) {
    const double e = full[static_cast<std::size_t>(k)] * full[static_cast<std::size_t>(k)];
    total += e;
    if (k < arrival || k >= negative_from) before += e;
  }
  r.causality = total > 0.0 ? before / total : 0.0;
  return r;
}

}  // namespace corvane::amisim
