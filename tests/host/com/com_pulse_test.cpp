// Pulses and the receiver's noise against closed forms.
#include "host/com/com_pulse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "host/com/com_builtin.h"

namespace corvane::amisim::com {
namespace {

TEST(ComPulse, PulseAreaIsTheSpectrumAtDc) {
  // sum p dt = P(0) = A T H_21(0) H_ctf(0) for any path: here H_21 = 1 and
  // the CTLE's DC gain 10^(g_DC / 20); the 1-UI rectangle has area T.
  const ComConfig c = Load_Config("100GBASE-KR4");
  const PulseGrid g = Pulse_Grid(c, 40e9);
  EXPECT_EQ(g.n % c.samples_per_ui, 0);
  EXPECT_LE(g.df, c.delta_f);
  const std::vector<Complex> h21(g.bins, Complex(1.0, 0.0));
  const std::vector<Complex> b = Path_Spectrum(g, c, h21, 0.4);
  PulseMaker maker(g);
  for (double g_dc : {0.0, -6.0, -12.0}) {
    std::vector<double> p;
    maker.Pulse(b, maker.Ctle_On_Grid({c.f_z, c.f_p1, c.f_p2, c.f_lf}, {g_dc, 0.0}), p);
    double area = 0.0;
    for (double x : p) area += x * g.dt;
    EXPECT_NEAR(area, 0.4 / c.f_b * std::pow(10.0, g_dc / 20.0), 1e-9 * 0.4 / c.f_b) << g_dc;
  }
}

TEST(ComPulse, ReceiverNoiseOfTheButterworthAlone) {
  // A CTLE whose zero cancels its first pole, at 0 dB, with its second pole
  // far away, leaves |H_r|^2 = 1 / (1 + (f / f_r)^8):
  // int_0^inf = f_r (pi / 8) / sin(pi / 8).
  ComConfig c = Load_Config("100GBASE-KR4");
  c.f_z = c.f_p1 = 10e9;
  c.f_p2 = 1e18;
  const double f_r = c.f_r * c.f_b;
  const double want = c.eta_0 * f_r * (std::numbers::pi / 8.0) / std::sin(std::numbers::pi / 8.0);
  EXPECT_NEAR(Receiver_Noise_Variance(c, {0.0, 0.0}), want, 1e-5 * want);
}

TEST(ComPulse, APeriodOfTooManyUnitIntervalsIsRefused) {
  ComConfig c = Load_Config("100GBASE-KR4");
  c.delta_f = 1e3;  // 25.8 million unit intervals
  EXPECT_THROW(Pulse_Grid(c, 40e9), ConfigError);
}

}  // namespace
}  // namespace corvane::amisim::com
