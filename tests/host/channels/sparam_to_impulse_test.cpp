#include "host/channels/sparam_to_impulse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "host/analysis/pulse.h"
#include "tests/host/channels/touchstone_fixtures.h"

namespace corvane::amisim {
namespace {

using testing::Linear_Grid;
constexpr double kPi = std::numbers::pi;

ImpulseSpec Spec() {
  ImpulseSpec s;
  s.sample_interval = 100e-12 / 32;
  s.bit_time = 100e-12;
  return s;
}

// H = exp(-(f/f0)^2) exp(-j 2 pi f tau) has h(t) = f0 sqrt(pi) exp(-(pi f0 (t - tau))^2):
// the data start at 10 MHz (DC extrapolated) and end where H is below 1e-22.
TEST(SparamToImpulse, GaussianWithDelayMatchesItsClosedForm) {
  const double f0 = 10e9;
  const double tau = 500e-12;
  const std::vector<double> f = Linear_Grid(10e6, 10e6, 8000);
  std::vector<Complex> h;
  for (const double x : f) h.push_back(std::polar(std::exp(-(x / f0) * (x / f0)), -2.0 * kPi * x * tau));
  const ImpulseSpec spec = Spec();
  const ChannelResponse r = Impulse_From_Response(f, h, spec);
  EXPECT_TRUE(r.dc_extrapolated);
  EXPECT_NEAR(r.dc_gain, 1.0, 3e-6);  // a straight line through 10 and 20 MHz
  EXPECT_NEAR(r.delay, tau, 1e-18);
  EXPECT_TRUE(r.nyquist_measured);
  EXPECT_EQ(r.nyquist_source, NyquistSource::kInterpolated);
  EXPECT_NEAR(r.nyquist_loss_db, 20.0 * std::log10(std::exp(-0.25)), 1e-6);
  // The closed form's energy before its first sample of 1 % of the peak
  // (about 1/2 erfc(sqrt(2 ln 100)) = 8.9e-6, more by the sampling).
  {
    const double p = f0 * std::sqrt(kPi);
    double before = 0.0;
    double total = 0.0;
    bool arrived = false;
    for (int k = 0; k < 4096; ++k) {
      const double u = kPi * f0 * (k * spec.sample_interval - tau);
      const double v = p * std::exp(-u * u);
      arrived = arrived || v >= 0.01 * p;
      before += arrived ? 0.0 : v * v;
      total += v * v;
    }
    EXPECT_NEAR(r.causality, before / total, 1e-8);
  }
  // The delay (160 samples) plus 64 UI, in whole UI: the Gaussian's tail is
  // gone long before.
  EXPECT_EQ(r.impulse.size(), 69u * 32u);
  const double dt = spec.sample_interval;
  const double peak = f0 * std::sqrt(kPi);
  for (std::size_t k = 0; k < r.impulse.size(); ++k) {
    const double t = static_cast<double>(k) * dt - tau;
    ASSERT_NEAR(r.impulse[k], peak * std::exp(-(kPi * f0 * t) * (kPi * f0 * t)), 1e-6 * peak) << k;
  }
}

// A slow RC section, 1 / (1 + j 2 pi f tau) with tau = 20 UI: the pulse's
// tail falls below 1e-3 of its main cursor at T + tau ln(1000) = 139.2 UI,
// and the response is kept to that point, beyond the delay + 64 UI. Its 0 Hz
// point carries an imaginary part, which is dropped.
TEST(SparamToImpulse, KeepsTheTailUntilItFallsBelowTheStatedFraction) {
  const double tau = 2e-9;
  const std::vector<double> f = Linear_Grid(0.0, 2e6, 20001);
  std::vector<Complex> h;
  for (const double x : f) h.push_back(1.0 / Complex(1.0, 2.0 * kPi * x * tau));
  h[0] += Complex(0.0, 0.01);
  const ImpulseSpec spec = Spec();
  const ChannelResponse r = Impulse_From_Response(f, h, spec);
  EXPECT_FALSE(r.dc_extrapolated);
  EXPECT_EQ(r.dc_gain, 1.0);
  EXPECT_TRUE(r.tail_settled);
  const std::size_t ui = 32;
  ASSERT_EQ(r.impulse.size() % ui, 0u);
  const std::vector<double> pulse = Pulse_From_Impulse(r.impulse, spec.sample_interval, 32);
  double main = 0.0;
  for (const double p : pulse) main = std::max(main, p);
  EXPECT_NEAR(main, 1.0 - std::exp(-spec.bit_time / tau), 2e-3);
  const std::size_t n = r.impulse.size();
  EXPECT_LT(pulse[n - 1], 1e-3 * main);
  EXPECT_GT(pulse[n - 3 * ui], 1e-3 * main);
  EXPECT_GE(n, 140 * ui);
  EXPECT_LE(n, 141 * ui);
  // The continuous response (1/tau) e^(-t/tau) away from the band edge's ringing.
  for (std::size_t k = 10 * ui; k < n; k += ui) {
    const double t = static_cast<double>(k) * spec.sample_interval;
    EXPECT_NEAR(r.impulse[k], std::exp(-t / tau) / tau, 2e-3 / tau) << k;
  }
}

// The same RC section against an automatic length of at most 100 UI: cut
// there, said not to settle; a 5 us delay (15 times that) does not size it.
TEST(SparamToImpulse, TheAutomaticLengthStopsAtItsCap) {
  const double tau = 2e-9;
  const std::vector<double> f = Linear_Grid(0.0, 2e6, 20001);
  std::vector<Complex> h;
  for (const double x : f) h.push_back(1.0 / Complex(1.0, 2.0 * kPi * x * tau));
  ImpulseSpec spec = Spec();
  spec.max_ui = 100;
  const ChannelResponse r = Impulse_From_Response(f, h, spec);
  EXPECT_EQ(r.length_cap, 100 * 32);
  EXPECT_EQ(r.impulse.size(), 100u * 32u);
  EXPECT_FALSE(r.tail_settled);
  EXPECT_FALSE(r.stopped_early);
  EXPECT_FALSE(r.delay_beyond_reach);

  const std::vector<double> g = Linear_Grid(0.0, 50e3, 20001);
  std::vector<Complex> delayed;
  for (const double x : g) delayed.push_back(std::polar(0.5, -2.0 * kPi * x * 5e-6));
  const ChannelResponse d = Impulse_From_Response(g, delayed, spec);
  EXPECT_NEAR(d.delay, 5e-6, 1e-15);
  EXPECT_TRUE(d.delay_beyond_reach);
  EXPECT_LE(d.impulse.size(), 100u * 32u);
}

TEST(SparamToImpulse, ChannelUiSetsTheLength) {
  const std::vector<double> f = Linear_Grid(0.0, 10e6, 2001);
  std::vector<Complex> h;
  for (const double x : f) h.push_back(std::polar(0.5, -2.0 * kPi * x * 1e-9));
  ImpulseSpec spec = Spec();
  spec.length_ui = 50;
  const ChannelResponse r = Impulse_From_Response(f, h, spec);
  EXPECT_EQ(r.impulse.size(), 50u * 32u);
  EXPECT_NEAR(r.delay, 1e-9, 1e-18);
  EXPECT_NEAR(r.nyquist_loss_db, 20.0 * std::log10(0.5), 1e-12);
  // A flat response after 1 ns, rolled off over 18 .. 20 GHz: its area is H(0).
  double area = 0.0;
  for (const double v : r.impulse) area += v * spec.sample_interval;
  EXPECT_NEAR(area, 0.5, 1e-4);
  EXPECT_LT(r.causality, 1e-3);
}

// A response that leads (a negative delay) lies at negative times: all of
// its energy comes before the main response.
TEST(SparamToImpulse, ReportsANonCausalResponse) {
  const std::vector<double> f = Linear_Grid(0.0, 10e6, 4001);
  std::vector<Complex> h;
  for (const double x : f)
    h.push_back(std::polar(std::exp(-(x / 10e9) * (x / 10e9)), 2.0 * kPi * x * 200e-12));
  const ChannelResponse r = Impulse_From_Response(f, h, Spec());
  EXPECT_NEAR(r.delay, -200e-12, 1e-18);
  EXPECT_GT(r.causality, 0.999);
}

struct NyquistCase {
  const char* name;
  double first;  // [Hz]
  double step;   // [Hz]
  int count;
  NyquistSource source;
  double magnitude;  // |H| at 5 GHz from the data's closed form below
};

class NyquistLoss : public ::testing::TestWithParam<NyquistCase> {};

// |H| = 0.9 - 0.05 f / 1 GHz: interpolated within the data; below them, on
// the line from the extrapolated DC point (0.9) to the first point (the
// same line); beyond them, the last point's.
TEST_P(NyquistLoss, SaysWhereTheValueComesFrom) {
  const NyquistCase& c = GetParam();
  const std::vector<double> f = Linear_Grid(c.first, c.step, c.count);
  std::vector<Complex> h;
  for (const double x : f) h.push_back(std::polar(0.9 - 0.05 * x / 1e9, -2.0 * kPi * x * 100e-12));
  ImpulseSpec spec = Spec();
  spec.length_ui = 16;
  const ChannelResponse r = Impulse_From_Response(f, h, spec);
  EXPECT_EQ(r.nyquist_source, c.source) << c.name;
  EXPECT_EQ(r.nyquist_measured, c.source == NyquistSource::kInterpolated) << c.name;
  EXPECT_NEAR(r.nyquist_loss_db, 20.0 * std::log10(c.magnitude), 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    SparamToImpulse, NyquistLoss,
    ::testing::Values(NyquistCase{"within", 1e9, 1e9, 10, NyquistSource::kInterpolated, 0.65},
                      NyquistCase{"at_the_first_point", 5e9, 1e9, 5, NyquistSource::kInterpolated, 0.65},
                      NyquistCase{"below_the_data", 8e9, 1e9, 8, NyquistSource::kBelowData, 0.65},
                      NyquistCase{"beyond_the_data", 1e9, 0.5e9, 5, NyquistSource::kBeyondData, 0.75}),
    [](const ::testing::TestParamInfo<NyquistCase>& i) { return std::string(i.param.name); });

// Data that end at 20 Hz against a 3.125 ps sample interval ring for at
// least 1 / (0.1 * 20 Hz) = 0.5 s, which no FFT of the longest length can
// hold: the response is made once at the shortest length instead of
// doubling to the longest, and says so; its phase slope's delay of 3.4 ms
// does not size it. A channel of ordinary data is not stopped.
TEST(SparamToImpulse, StopsEarlyWhenNoLengthCanHoldTheResponse) {
  const std::vector<double> f{1.0, 5.0, 10.0, 20.0};
  const std::vector<Complex> h{Complex(0.9, 0.0), Complex(0.9, -0.1), Complex(0.8, -0.2), Complex(0.7, -0.3)};
  const ImpulseSpec spec = Spec();
  const ChannelResponse r = Impulse_From_Response(f, h, spec);
  EXPECT_TRUE(r.stopped_early);
  EXPECT_FALSE(r.tail_settled);
  EXPECT_TRUE(r.delay_beyond_reach);
  EXPECT_GT(r.delay, 1e-3);
  EXPECT_NEAR(r.shortest_duration, r.delay + 1.0 / (0.1 * 20.0), 1e-12);
  EXPECT_EQ(r.fft_length, 8192);  // 4 times the 64 UI of 32 samples
  EXPECT_EQ(r.impulse.size(), 4096u);

  const std::vector<double> g = Linear_Grid(10e6, 10e6, 2000);
  std::vector<Complex> line;
  for (const double x : g) line.push_back(std::polar(std::exp(-x / 20e9), -2.0 * kPi * x * 1e-9));
  const ChannelResponse ordinary = Impulse_From_Response(g, line, spec);
  EXPECT_FALSE(ordinary.stopped_early);
  EXPECT_FALSE(ordinary.delay_beyond_reach);
  EXPECT_NEAR(ordinary.shortest_duration, 1e-9 + 1.0 / (0.1 * 20e9), 1e-15);
}

}  // namespace
}  // namespace corvane::amisim
