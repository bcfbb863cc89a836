#include "host/analysis/statistical_eye.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "host/analysis/pulse.h"
#include "host/channels/channel.h"

namespace corvane::amisim {
namespace {

double Q(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

// Inverse of Q by bisection.
double Q_Inverse(double p) {
  double lo = -40.0;
  double hi = 40.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (Q(mid) > p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// Root of f (decreasing) on [lo, hi] by bisection.
template <class F>
double Root(F f, double lo, double hi) {
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (f(mid) > 0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

constexpr int kSpb = 16;
constexpr double kUi = 100e-12;

// Pulses made of whole unit intervals of constant value: cursor k (from the
// main one) holds values[k] over the samples of UI k; the main UI's middle
// sample is the peak (its neighbours a hair lower), so the window centres on it.
std::vector<double> Staircase(const std::vector<double>& values) {
  constexpr std::size_t lead_ui = 3;
  std::vector<double> p(static_cast<std::size_t>((lead_ui + values.size() + 3) * kSpb), 0.0);
  for (std::size_t k = 0; k < values.size(); ++k) {
    for (int s = 0; s < kSpb; ++s) {
      p[(lead_ui + k) * kSpb + static_cast<std::size_t>(s)] =
          values[k] * (k == 0 && s != kSpb / 2 ? 0.999 : 1.0);
    }
  }
  return p;
}

constexpr int kPeak = 3 * kSpb + kSpb / 2;  // the staircase's peak sample

// The contour column at the staircase's peak sample.
std::size_t Peak_Column(const StatEyeResult& r) {
  for (std::size_t i = 0; i < r.contour_phase_ui.size(); ++i) {
    if (std::fabs(r.phase_origin + r.contour_phase_ui[i] * kSpb - kPeak) < 1e-9) return i;
  }
  ADD_FAILURE() << "no contour column at the peak";
  return 0;
}

// The contour column at the best phase, which must be the peak sample.
std::size_t Best_Column(const StatEyeResult& r) {
  EXPECT_DOUBLE_EQ(r.phase_origin + r.best_phase_ui * kSpb, kPeak);
  return Peak_Column(r);
}

double Contour(const StatEyeResult& r, std::size_t phase, std::size_t threshold) {
  return r.contour_ber[phase * r.contour_threshold.size() + threshold];
}

TEST(StatisticalEye, OneCursorWithNoiseIsTheGaussianTail) {
  const double a = 0.41373;  // main cursor [V], not a whole number of bins
  const double sigma = 0.021;
  StatEyeOptions o;
  o.noise_rms = sigma;
  const StatEyeResult r = Analyse_Statistical_Eye(Staircase({a}), {}, kSpb, kUi, o);
  const std::size_t best = Best_Column(r);
  EXPECT_DOUBLE_EQ(r.main_cursor, a);
  // BER(v) = 1/2 [Q((a/2 - v)/sigma) + Q((a/2 + v)/sigma)] at every threshold
  // down to 1e-20 (the tails of the threshold grid lie far below).
  int checked = 0;
  for (std::size_t t = 0; t < r.contour_threshold.size(); ++t) {
    const double v = r.contour_threshold[t];
    const double want = 0.5 * (Q((0.5 * a - v) / sigma) + Q((0.5 * a + v) / sigma));
    if (want < 1e-20) continue;
    EXPECT_NEAR(Contour(r, best, t), want, 0.03 * want) << v;
    ++checked;
  }
  EXPECT_GT(checked, 50);
  const double v_star =
      Root([&](double v) { return 1e-12 - 0.5 * (Q((0.5 * a - v) / sigma) + Q((0.5 * a + v) / sigma)); }, 0.0,
           0.5 * a);
  EXPECT_NEAR(r.eye_height_ber, 2.0 * v_star, 0.05 * r.voltage_step);
  EXPECT_NEAR(r.com_db, 20.0 * std::log10(0.5 * a / (sigma * Q_Inverse(1e-12))), 0.01);
}

// BER of NRZ with the sent one at a/2 plus a two-point interference +-b/2 and
// noise sigma, threshold v (the sent zero mirrors it).
double Four_Point_Ber(double a, double b, double sigma, double v) {
  auto one_below = [&](double t) {
    return 0.5 * (Q((0.5 * a + 0.5 * b - t) / sigma) + Q((0.5 * a - 0.5 * b - t) / sigma));
  };
  return 0.5 * (one_below(v) + one_below(-v));
}

// Off the grid's points, each split of a cursor errs in the far tails by
// about x^2 (dv / sigma)^2 / 8 relatively (x the distance in sigmas): some
// per cent at 1e-20 with the default bins of sigma / 20, 16 times less with
// bins four times finer.
TEST(StatisticalEye, TwoCursorsGiveTheFourPointDistribution) {
  const double a = 0.4123;
  const double b = 0.0917;
  const double sigma = 0.0087;
  for (const double fraction : {0.0, 1.0 / 80.0}) {
    StatEyeOptions o;
    o.noise_rms = sigma;
    o.ber_target = 1e-15;
    o.voltage_step = fraction * sigma;
    const double tolerance = fraction == 0.0 ? 0.05 : 0.005;
    const StatEyeResult r = Analyse_Statistical_Eye(Staircase({a, b}), {}, kSpb, kUi, o);
    const std::size_t best = Best_Column(r);
    int checked = 0;
    double mass = 0.0;
    for (std::size_t t = 0; t < r.contour_threshold.size(); ++t) {
      const double v = r.contour_threshold[t];
      const double want = Four_Point_Ber(a, b, sigma, v);
      mass += r.contour_density[best * r.contour_threshold.size() + t];
      if (want < 1e-20) continue;
      EXPECT_NEAR(Contour(r, best, t), want, tolerance * want) << v << " with bins of " << r.voltage_step;
      ++checked;
    }
    EXPECT_GT(checked, 50);
    EXPECT_NEAR(mass, 1.0, 1e-9);  // the cells cover every received value
    // The inner points a/2 - b/2 set the eye at 1e-15.
    const double v_star =
        Root([&](double v) { return 1e-15 - Four_Point_Ber(a, b, sigma, v); }, 0.0, 0.5 * (a - b));
    EXPECT_NEAR(r.eye_height_ber, 2.0 * v_star, 0.25 * r.voltage_step);
    // COM: the interference exceeded with 1e-15 is the cursor plus the
    // noise's share: P(b/2 + n > A) / 2 + P(-b/2 + n > A) / 2 = 1e-15.
    const double a_ni =
        Root([&](double x) { return 0.5 * (Q((x - 0.5 * b) / sigma) + Q((x + 0.5 * b) / sigma)) - 1e-15; },
             0.0, a);
    EXPECT_NEAR(r.interference_amplitude, a_ni, 0.25 * r.voltage_step);
    EXPECT_NEAR(r.com_db, 20.0 * std::log10(0.5 * a / a_ni), 0.01);
  }
}

// Dual-Dirac plus Gaussian jitter on an ideal edge: the pulse's edges lie
// half a sample outside its flat UI (where the linear ramps cross the
// middle); with no noise, the bathtub is the probability that the jittered
// instant falls beyond an edge, times 1/2 (a transition there):
//   BER(x) = 1/4 sum_{+-} [Q((d_L -+ dj/2) / rj) + Q((d_R -+ dj/2) / rj)]
// d_L, d_R the distances to the edges [s].
TEST(StatisticalEye, DualDiracAndGaussianJitterOnAnIdealEdgeGiveTheKnownBathtub) {
  const double a = 0.5;
  const double rj = 2e-12;
  const double dj = 10e-12;
  const double sample = kUi / kSpb;
  auto closed_form = [&](double x) {  // x: phase [samples of the pulse]
    const double d_left = (x - (3 * kSpb - 0.5)) * sample;
    const double d_right = ((4 * kSpb - 0.5) - x) * sample;
    double ber = 0.0;
    for (const double d : {d_left, d_right}) ber += 0.25 * (Q((d - 0.5 * dj) / rj) + Q((d + 0.5 * dj) / rj));
    return ber;
  };
  auto width_of = [&](double target) {
    const double mid = 3.5 * kSpb - 0.5;
    const double right = Root([&](double x) { return target - closed_form(x); }, mid, mid + kSpb / 2.0);
    return 2.0 * (right - mid) * sample;
  };
  // A phase grid 20 points per rj, then the default one (2.5 per rj). A lone
  // edge moves the same whether the whole waveform moves or each edge: both
  // models give the closed form. The edge model evaluates its bathtub at the
  // sample phases (and where the width needs it), interpolating between.
  for (const JitterModel model : {JitterModel::phase, JitterModel::edge}) {
    for (const int factor : {64, 0}) {
      StatEyeOptions o;
      o.rj_rms = rj;
      o.dj_pp = dj;
      o.phase_factor = factor;
      o.jitter_model = model;
      const StatEyeResult r = Analyse_Statistical_Eye(Staircase({a}), {}, kSpb, kUi, o);
      if (factor == 0) {
        EXPECT_LE(r.phase_step, rj / 2.5);
      }
      const bool edges = model == JitterModel::edge;
      int checked = 0;
      for (std::size_t i = 0; i < r.bathtub_ber.size(); ++i) {
        const double x_samples = r.bathtub_phase_ui[i] * kSpb;
        if (edges && std::fabs(x_samples - std::round(x_samples)) > 1e-9) continue;
        const double want = closed_form(r.phase_origin + x_samples);
        if (want < 1e-15) continue;
        // The trapezoid rule of the sampled Gaussian across a step errs by
        // about (x h / sigma)^2 / 12 relatively, x the distance in sigmas.
        const double x = Q_Inverse(std::min(want, 0.25));
        const double h = r.phase_step / rj;
        EXPECT_NEAR(r.bathtub_ber[i], want, (0.002 + (x * h) * (x * h) / 10.0) * want)
            << factor << " at " << r.bathtub_phase_ui[i] << (edges ? " (edges)" : " (phase)");
        ++checked;
      }
      EXPECT_GT(checked, edges ? 6 : 20);
      // That error moves each side of the width by about ln(1 + error) sigma / x.
      EXPECT_NEAR(r.eye_width_ber, width_of(1e-12), factor == 0 ? 0.3e-12 : 0.02e-12) << factor;
    }
  }
}

// A step response that is one straight ramp, 0 at sample 40 to 1 at sample
// 70 (32 samples per UI), sampled at 56 in the ramp: the jitter of every edge
// but the one into the decided symbol stays where the response is flat, so
// given a_0 = +1/2 after a_1 = -1/2 (a rising edge)
//   y = s(56 - tau / dt) - 1/2 = mu - s' (tau + dcd/2),  s' = 1 / (30 dt),
// and y = a_0 when a_1 = a_0. With tau = Gaussian + deterministic d:
//   P(y < v | +) = 1/2 Phi((v - 1/2) / sn) + 1/2 E_d Phi((v - mu + s'(d + dcd/2)) / st)
//   P(y > v | -) = 1/2 Q((v + 1/2) / sn) + 1/2 E_d Q((v + mu - s'(d - dcd/2)) / st)
// st^2 = sn^2 + (s' rj)^2: the error function of the slope times sigma.
// E_d over the dual Dirac, the arcsine (by a fine midpoint rule) and a table.
TEST(StatisticalEye, OneMovingEdgeOnARampIsTheClosedForm) {
  constexpr int spb = 32;
  const double dt = kUi / spb;
  std::vector<double> pulse(160, 0.0);
  auto ramp = [](double u) { return std::clamp((u - 40.0) / 30.0, 0.0, 1.0); };
  for (std::size_t i = 0; i < pulse.size(); ++i) {
    pulse[i] = ramp(static_cast<double>(i)) - ramp(static_cast<double>(i) - spb);
  }
  const double sn = 0.005;
  const double rj = 3e-12;
  const double slope = 1.0 / (30.0 * dt);
  const double mu = ramp(56.0) - 0.5;
  struct Case {
    const char* name;
    double dj, dcd, sj;
    std::vector<double> table_times, table_weights;
    // Dj and Sj of the receiver's clock instead: one moving edge sampled
    // late by d is the edge early by d, and both laws are symmetric.
    bool receiver = false;
  };
  const std::vector<Case> cases = {
      {"rj", 0.0, 0.0, 0.0, {}, {}},
      {"dj", 8e-12, 0.0, 0.0, {}, {}},
      {"dcd", 0.0, 4e-12, 0.0, {}, {}},
      {"sj", 0.0, 0.0, 4e-12, {}, {}},
      {"table", 0.0, 0.0, 0.0, {-3e-12, 0.0, 5e-12}, {0.25, 0.5, 0.25}},
      {"mix", 4e-12, 2e-12, 2e-12, {}, {}},
      {"receiver_dj", 8e-12, 0.0, 0.0, {}, {}, true},
      {"receiver_sj_and_dcd", 0.0, 4e-12, 4e-12, {}, {}, true},
  };
  for (const Case& c : cases) {
    // The deterministic part d of the jitter: its points and weights.
    std::vector<std::pair<double, double>> d = {{0.0, 1.0}};
    auto combine = [&](const std::vector<std::pair<double, double>>& f) {
      std::vector<std::pair<double, double>> out;
      for (const auto& [a, wa] : d)
        for (const auto& [b, wb] : f) out.emplace_back(a + b, wa * wb);
      d = out;
    };
    if (c.dj > 0.0) combine({{-0.5 * c.dj, 0.5}, {0.5 * c.dj, 0.5}});
    if (c.sj > 0.0) {
      std::vector<std::pair<double, double>> arcsine;
      for (int i = 0; i < 4000; ++i)
        arcsine.emplace_back(c.sj * std::sin(2.0 * std::acos(-1.0) * (i + 0.5) / 4000.0), 1.0 / 4000.0);
      combine(arcsine);
    }
    if (!c.table_times.empty()) {
      std::vector<std::pair<double, double>> table;
      for (std::size_t i = 0; i < c.table_times.size(); ++i)
        table.emplace_back(c.table_times[i], c.table_weights[i]);
      combine(table);
    }
    const double st = std::hypot(sn, slope * rj);
    auto closed_form = [&](double v) {
      double lower = 0.5 * Q((0.5 - v) / sn);
      double upper = 0.5 * Q((v + 0.5) / sn);
      for (const auto& [at, w] : d) {
        lower += 0.5 * w * Q((mu - slope * (at + 0.5 * c.dcd) - v) / st);
        upper += 0.5 * w * Q((v + mu - slope * (at - 0.5 * c.dcd)) / st);
      }
      return 0.5 * (lower + upper);
    };
    // One moving edge moves alike in both models, but for DCD: mixing phases
    // gives either level either sign of it.
    for (const JitterModel model : {JitterModel::edge, JitterModel::phase}) {
      if (model == JitterModel::phase && c.dcd > 0.0) continue;
      StatEyeOptions o;
      o.noise_rms = sn;
      o.rj_rms = rj;
      (c.receiver ? o.rx_dj_pp : o.dj_pp) = c.dj;
      o.dcd = c.dcd;
      (c.receiver ? o.rx_sj : o.sj) = c.sj;
      o.sj_frequency = 1e9;
      o.jitter_table_times = c.table_times;
      o.jitter_table_weights = c.table_weights;
      o.jitter_model = model;
      const StatEyeResult r = Analyse_Statistical_Eye(pulse, {}, spb, kUi, o);
      const char* label = model == JitterModel::edge ? " (edges)" : " (phase)";
      std::size_t column = r.contour_phase_ui.size();
      for (std::size_t i = 0; i < r.contour_phase_ui.size(); ++i) {
        if (std::fabs(r.phase_origin + r.contour_phase_ui[i] * spb - 56.0) < 1e-9) column = i;
      }
      ASSERT_LT(column, r.contour_phase_ui.size()) << c.name << label;
      int checked = 0;
      for (std::size_t t = 0; t < r.contour_threshold.size(); ++t) {
        const double v = r.contour_threshold[t];
        const double want = closed_form(v);
        if (want < 1e-10 || want > 0.45) continue;
        EXPECT_NEAR(Contour(r, column, t), want, 0.03 * want) << c.name << label << " at " << v << " V";
        ++checked;
      }
      EXPECT_GT(checked, 10) << c.name << label;
    }
  }
}

TEST(StatisticalEye, Pam4LevelsThresholdsAndEyesFromFirstPrinciples) {
  const double a = 0.6037;
  const double sigma = 0.0061;
  StatEyeOptions o;
  o.noise_rms = sigma;
  o.levels = 4;
  const StatEyeResult r = Analyse_Statistical_Eye(Staircase({a}), {}, kSpb, kUi, o);
  const std::size_t best = Best_Column(r);
  ASSERT_EQ(r.thresholds.size(), 3u);
  ASSERT_EQ(r.eye_heights.size(), 3u);
  // Levels -a/2, -a/6, a/6, a/2: thresholds midway, on the nearest bin.
  EXPECT_NEAR(r.thresholds[0], -a / 3.0, 0.5 * r.voltage_step);
  EXPECT_NEAR(r.thresholds[1], 0.0, 0.5 * r.voltage_step);
  EXPECT_NEAR(r.thresholds[2], a / 3.0, 0.5 * r.voltage_step);
  // Every eye is the gap a/3 between neighbouring levels with noise on both.
  auto eye_ber = [&](double lower, double upper, double v) {
    return 0.5 * (Q((upper - v) / sigma) + Q((v - lower) / sigma));
  };
  const double v_star = Root([&](double v) { return 1e-12 - eye_ber(-a / 6.0, a / 6.0, v); }, 0.0, a / 6.0);
  for (const double h : r.eye_heights) EXPECT_NEAR(h, 2.0 * v_star, 0.25 * r.voltage_step);
  EXPECT_NEAR(r.eye_height_ber, 2.0 * v_star, 0.25 * r.voltage_step);
  int checked = 0;
  for (std::size_t t = 0; t < r.contour_threshold.size(); ++t) {
    const double v = r.contour_threshold[t];
    const double want = v < -a / 6.0  ? eye_ber(-a / 2.0, -a / 6.0, v)
                        : v < a / 6.0 ? eye_ber(-a / 6.0, a / 6.0, v)
                                      : eye_ber(a / 6.0, a / 2.0, v);
    if (want < 1e-20 || std::fabs(std::fabs(v) - a / 6.0) < r.voltage_step) continue;
    EXPECT_NEAR(Contour(r, best, t), want, 0.03 * want) << v;
    ++checked;
  }
  EXPECT_GT(checked, 50);
  EXPECT_NEAR(r.signal_amplitude, a / 6.0, 1e-15);
  EXPECT_NEAR(r.com_db, 20.0 * std::log10(a / 6.0 / (sigma * Q_Inverse(1e-12))), 0.01);
}

// A victim with one cursor and aggressors that add a second one: the result
// is the two-cursor distribution at the best phase.
TEST(StatisticalEye, CrosstalkAddsItsCursorsAtTheSkewOrAveragedOverPhases) {
  const double a = 0.4123;
  const double b = 0.0617;
  const double sigma = 0.0087;
  const std::vector<double> victim = Staircase({a});
  // One sample of b, 1.5 UI after the victim's peak: hit at a skew of 0.5 UI,
  // missed at 0.
  std::vector<double> spike(victim.size(), 0.0);
  spike[kPeak + kSpb + kSpb / 2] = b;
  // b over one whole UI: one cursor b at every sample phase.
  std::vector<double> flat(victim.size(), 0.0);
  for (int s = 0; s < kSpb; ++s) flat[5 * kSpb + static_cast<std::size_t>(s)] = b;
  struct Case {
    const char* what;
    std::vector<double> aggressor;
    double skew;
    bool any;
    double second_cursor;
  };
  for (const Case& c :
       {Case{"spike at skew 0.5", spike, 0.5, false, b}, Case{"spike at skew 0", spike, 0.0, false, 0.0},
        Case{"flat UI at any phase", flat, 0.0, true, b}}) {
    StatEyeOptions o;
    o.noise_rms = sigma;
    o.aggressor_skew_ui = c.skew;
    o.aggressor_phase_any = c.any;
    const StatEyeResult r = Analyse_Statistical_Eye(victim, {c.aggressor}, kSpb, kUi, o);
    const std::size_t best = Peak_Column(r);
    int checked = 0;
    for (std::size_t t = 0; t < r.contour_threshold.size(); ++t) {
      const double want = Four_Point_Ber(a, c.second_cursor, sigma, r.contour_threshold[t]);
      if (want < 1e-20) continue;
      EXPECT_NEAR(Contour(r, best, t), want, 0.02 * want) << c.what << " at " << r.contour_threshold[t];
      ++checked;
    }
    EXPECT_GT(checked, 50) << c.what;
  }
}

// A lossy line's pulse with noise, jitter and four aggressors: the default
// grids (bins of noise / 20, phases of rj / 2.5) against grids two and four
// times finer in both directions.
TEST(StatisticalEye, ResultsDoNotDependOnTheGridOnceConverged) {
  constexpr int spb = 32;
  LineSpec line;
  line.samples_per_bit = spb;
  line.loss_db = 12.0;
  line.delay = 0.0;
  line.length = 40 * spb;
  std::vector<double> pulse = Pulse_From_Impulse(Make_Line_Impulse(line), kUi / spb, spb);
  pulse.resize(40 * spb);
  // Cursors of a typical equaliser: 1.2 p(t) - 0.2 p(t - T).
  std::vector<double> victim(pulse.size(), 0.0);
  for (std::size_t k = 0; k < pulse.size(); ++k)
    victim[k] = 1.2 * pulse[k] - (k >= spb ? 0.2 * pulse[k - spb] : 0.0);
  std::vector<std::vector<double>> aggressors;
  for (int i = 0; i < 4; ++i) {
    std::vector<double> x(pulse.size(), 0.0);
    for (std::size_t k = 1 + 5 * static_cast<std::size_t>(i); k < x.size(); ++k) {
      x[k] = 0.25 * (i % 2 ? -1.0 : 1.0) *
             (pulse[k - 5 * static_cast<std::size_t>(i)] - pulse[k - 1 - 5 * static_cast<std::size_t>(i)]);
    }
    aggressors.push_back(x);
  }
  StatEyeOptions o;
  o.noise_rms = 1.5e-3;
  o.rj_rms = 1e-12;
  o.dj_pp = 6e-12;
  o.dcd = 2e-12;
  o.ber_target = 1e-12;
  const StatEyeResult coarse = Analyse_Statistical_Eye(victim, aggressors, spb, kUi, o);
  ASSERT_GT(coarse.eye_height_ber, 0.0);
  const int m = static_cast<int>(std::lround(kUi / spb / coarse.phase_step));
  std::vector<StatEyeResult> finer;
  for (const int f : {2, 4}) {
    StatEyeOptions fine = o;
    fine.voltage_step = coarse.voltage_step / f;
    fine.phase_factor = m * f;
    finer.push_back(Analyse_Statistical_Eye(victim, aggressors, spb, kUi, fine));
  }
  const StatEyeResult& finest = finer.back();
  for (const StatEyeResult* r : {&coarse, static_cast<const StatEyeResult*>(&finer[0])}) {
    EXPECT_NEAR(r->eye_height_ber, finest.eye_height_ber, 0.002 * finest.eye_height_ber);
    EXPECT_NEAR(r->eye_width_ber, finest.eye_width_ber, 0.2e-12);
    EXPECT_NEAR(r->com_db, finest.com_db, 0.02);
  }
  EXPECT_LE(std::fabs(finer[0].eye_height_ber - finest.eye_height_ber),
            std::fabs(coarse.eye_height_ber - finest.eye_height_ber) + 1e-6);
}

// The bathtub (BER mixed over phase after the tails) and the contour grid
// (densities mixed before the tails) are two routes to BER(phase, 0).
TEST(StatisticalEye, BathtubAndContourAgreeAtTheSamplePhases) {
  LineSpec line;
  line.samples_per_bit = kSpb;
  line.loss_db = 8.0;
  line.delay = 0.0;
  line.length = 24 * kSpb;
  const std::vector<double> pulse = Pulse_From_Impulse(Make_Line_Impulse(line), kUi / kSpb, kSpb);
  StatEyeOptions o;
  o.noise_rms = 4e-3;
  o.rj_rms = 1.3e-12;
  o.dj_pp = 7e-12;
  o.dcd = 3e-12;
  const StatEyeResult r = Analyse_Statistical_Eye(pulse, {}, kSpb, kUi, o);
  const std::size_t zero = r.contour_threshold.size() / 2;
  ASSERT_EQ(r.contour_threshold[zero], 0.0);
  int checked = 0;
  for (std::size_t p = 0; p < r.contour_phase_ui.size(); ++p) {
    for (std::size_t i = 0; i < r.bathtub_phase_ui.size(); ++i) {
      if (std::fabs(r.bathtub_phase_ui[i] - r.contour_phase_ui[p]) > 1e-12) continue;
      const double c = Contour(r, p, zero);
      if (c < 1e-200) continue;
      EXPECT_NEAR(r.bathtub_ber[i], c, 1e-9 * c) << r.contour_phase_ui[p];
      ++checked;
    }
  }
  EXPECT_GE(checked, kSpb / 2);
}

// No signal: the received value is the noise alone, the eye closed, BER 1/2
// at the threshold, COM -inf.
TEST(StatisticalEye, AZeroPulseGivesAClosedEye) {
  StatEyeOptions o;
  o.noise_rms = 1e-3;
  for (const double level : {0.0, -0.1}) {
    const StatEyeResult r = Analyse_Statistical_Eye(std::vector<double>(64, level), {}, kSpb, kUi, o);
    EXPECT_EQ(r.eye_height_ber, 0.0);
    EXPECT_EQ(r.eye_width_ber, 0.0);
    EXPECT_EQ(r.com_db, -INFINITY);
    if (level == 0.0) {
      for (const double b : r.bathtub_ber) EXPECT_NEAR(b, 0.5, 1e-12);
    }
  }
}

TEST(StatisticalEye, RefusesBadInput) {
  const std::vector<double> pulse = Staircase({0.4});
  auto with = [](auto change) {
    StatEyeOptions o;
    change(o);
    return o;
  };
  const double nan = std::nan("");
  const std::vector<StatEyeOptions> bad = {
      with([](StatEyeOptions& o) { o.noise_rms = -1e-3; }),
      with([&](StatEyeOptions& o) { o.noise_rms = nan; }),
      with([](StatEyeOptions& o) { o.rj_rms = -1e-12; }),
      with([&](StatEyeOptions& o) { o.dj_pp = nan; }),
      with([](StatEyeOptions& o) { o.dcd = -1e-12; }),
      with([](StatEyeOptions& o) { o.ber_target = 0.0; }),
      with([](StatEyeOptions& o) { o.ber_target = 0.5; }),
      with([&](StatEyeOptions& o) { o.ber_target = nan; }),
      with([](StatEyeOptions& o) { o.levels = 3; }),
      with([](StatEyeOptions& o) { o.aggressor_skew_ui = INFINITY; }),
      with([](StatEyeOptions& o) { o.dj_pp = 0.51 * kUi; }),
      with([](StatEyeOptions& o) { o.rx_dcd = 0.51 * kUi; }),
      with([](StatEyeOptions& o) { o.rx_rj_rms = -1e-12; }),
      with([&](StatEyeOptions& o) { o.rx_sj = nan; }),
      with([](StatEyeOptions& o) { o.sj = 1e-12; }),  // no frequency
      with([](StatEyeOptions& o) {
        o.jitter_table_times = {0.0, 1e-12};
        o.jitter_table_weights = {1.0};
      }),
      with([](StatEyeOptions& o) {
        o.jitter_table_times = {0.0, 1e-12};
        o.jitter_table_weights = {1.5, -0.5};
      }),
      with([](StatEyeOptions& o) {
        o.jitter_table_times = {0.0};
        o.jitter_table_weights = {0.0};
      }),
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_THROW(Analyse_Statistical_Eye(pulse, {}, kSpb, kUi, bad[i]), std::invalid_argument) << i;
  }
  EXPECT_THROW(Analyse_Statistical_Eye({}, {}, kSpb, kUi, {}), std::invalid_argument);
  EXPECT_THROW(Analyse_Statistical_Eye(pulse, {{0.1, nan}}, kSpb, kUi, {}), std::invalid_argument);
  EXPECT_THROW(Analyse_Statistical_Eye(pulse, {}, 1, kUi, {}), std::invalid_argument);
}

}  // namespace
}  // namespace corvane::amisim
