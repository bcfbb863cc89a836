// The statistical eye against the time-domain error count, with the same noise
// and jitter injected in the time domain (noise at the receiver; jitter moving
// each stimulus edge, or the whole stimulus per decision).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/analysis/bathtub_fit.h"
#include "host/analysis/simulation.h"
#include "host/analysis/statistical_eye.h"
#include "host/channels/channel.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

using testing::FakeAmi;
using testing::Fixture;

struct Setting {
  const char* name;
  double loss_db;
  double noise_mv;
  double rj_ps;
  double dj_ps;
  bool per_decision;       // jitter moves the whole stimulus per decision, not each edge
  double crosstalk = 0.0;  // an aggressor path: this share of the line's impulse response differentiated
  // Whole samples: the time domain moves the aggressor's bits by whole
  // samples, the statistical eye interpolates.
  double skew_ui = 0.0;
  double dcd_ps = 0.0;
  double sj_ps = 0.0;  // sinusoidal jitter's amplitude, at sj_mhz
  double sj_mhz = 0.0;
  int levels = 2;  // 4: PAM4 in both flows
  // The receiver's sampling-clock jitter: Rj rms, Dj, DCD, Sj amplitude.
  double rx_rj_ps = 0.0;
  double rx_dj_ps = 0.0;
  double rx_dcd_ps = 0.0;
  double rx_sj_ps = 0.0;
};

constexpr int kSpb = 16;

struct BothFlows {
  int spb = kSpb;
  TimeDomainResult td;
  StatEyeResult st;
  // The statistical error ratio of a decision at the time-domain window's
  // sample column, or -1 outside the statistical window: NRZ the BER; PAM4
  // the symbol error ratio, 1/4 of the sum over levels of their errors, each
  // eye's BER being half its two levels' crossings: 1/2 the sum of the eyes'.
  double Statistical_Ber(int column) const {
    const double phase_ui = (static_cast<double>(td.centre + column - spb) - st.phase_origin) / spb;
    for (std::size_t i = 0; i < st.bathtub_phase_ui.size(); ++i) {
      if (std::fabs(st.bathtub_phase_ui[i] - phase_ui) >= 1e-9) continue;
      if (st.levels == 2) return st.bathtub_ber[i];
      double sum = 0.0;
      for (const std::vector<double>& eye : st.bathtub_ber_eyes) sum += eye[i];
      return 0.5 * sum;
    }
    return -1.0;
  }
};

// 3e5 random bits at 16 samples per bit through the gain-only fake model and
// a built-in line; the statistical eye of the same link.
BothFlows Run_Both(const Setting& c, long bits = 300000, int spb = kSpb) {
  const AmiDefinition def = Parse_AmiDefinition(FakeAmi());
  const AmiLibrary lib(Fixture("fake_tx"), true);
  LinkSetup setup;
  setup.samples_per_bit = spb;
  setup.bit_time = 100e-12;
  LineSpec line;
  line.samples_per_bit = spb;
  line.loss_db = c.loss_db;
  line.delay = 50e-12;
  line.length = 24 * spb;
  setup.channel = Make_Line_Impulse(line);
  if (c.crosstalk != 0.0) {
    // Far-end crosstalk: the through path's derivative, a few UI later.
    AggressorSetup x;
    x.label = "fext";
    x.skew_ui = c.skew_ui;
    x.channel.assign(setup.channel.size(), 0.0);
    const auto ui = static_cast<std::size_t>(spb);
    for (std::size_t k = 2 * ui + 1; k < x.channel.size(); ++k) {
      x.channel[k] = c.crosstalk * spb * (setup.channel[k - 2 * ui] - setup.channel[k - 2 * ui - 1]);
    }
    setup.aggressors.push_back(x);
    setup.aggressor_params_in = "(fake_tx (GAIN 1.0))";
  }
  LinkSimulation sim(lib, def, "(fake_tx (GAIN 1.0))", setup);

  TimeDomainSpec spec;
  spec.random_bits_seed = 11;
  spec.bits = bits;
  spec.block_samples = 4096;
  spec.impairments.noise_rms = c.noise_mv * 1e-3;
  spec.impairments.rj = c.rj_ps * 1e-12;
  spec.impairments.dj = c.dj_ps * 1e-12;
  spec.impairments.dcd = c.dcd_ps * 1e-12;
  spec.impairments.sj = c.sj_ps * 1e-12;
  spec.impairments.sj_frequency = c.sj_mhz * 1e6;
  spec.impairments.rx_rj = c.rx_rj_ps * 1e-12;
  spec.impairments.rx_dj = c.rx_dj_ps * 1e-12;
  spec.impairments.rx_dcd = c.rx_dcd_ps * 1e-12;
  spec.impairments.rx_sj = c.rx_sj_ps * 1e-12;
  spec.impairments.seed = 7;
  spec.impairments.per_decision = c.per_decision;

  BothFlows r;
  r.spb = spb;
  StatEyeOptions o;
  o.noise_rms = spec.impairments.noise_rms;
  o.rj_rms = spec.impairments.rj;
  o.dj_pp = spec.impairments.dj;
  o.dcd = spec.impairments.dcd;
  o.sj = spec.impairments.sj;
  o.sj_frequency = spec.impairments.sj_frequency;
  o.rx_rj_rms = spec.impairments.rx_rj;
  o.rx_dj_pp = spec.impairments.rx_dj;
  o.rx_dcd = spec.impairments.rx_dcd;
  o.rx_sj = spec.impairments.rx_sj;
  o.jitter_model = c.per_decision ? JitterModel::phase : JitterModel::edge;
  o.aggressor_skew_ui = c.skew_ui;
  o.levels = c.levels;
  std::vector<std::vector<double>> aggressors;
  for (const CrosstalkResult& x : sim.statistical().crosstalk) aggressors.push_back(x.link_pulse);
  r.st = Analyse_Statistical_Eye(sim.statistical().link_pulse, aggressors, spb, setup.bit_time, o);
  // PAM4's slicers where the statistical eye puts its thresholds.
  spec.levels = c.levels;
  if (c.levels == 4) spec.pam4_thresholds = r.st.thresholds;
  r.td = sim.Run_Time_Domain(spec);
  return r;
}

class StatisticalAgainstTimeDomain : public ::testing::TestWithParam<Setting> {};

// At every sample phase where the statistical BER (PAM4: symbol error ratio)
// lies in 1e-5 .. 1e-3, the count must agree with it within 4 standard
// deviations of a Poisson count of that mean (and one error more, for the
// smallest means); so must the wrong bits (PAM4: one of two per symbol error).
TEST_P(StatisticalAgainstTimeDomain, ErrorCountsAgreeWithinTheirSpread) {
  const Setting& c = GetParam();
  const BothFlows r = Run_Both(c);
  const double bits = static_cast<double>(r.td.eye.bits);
  int compared = 0;
  for (int col = 0; col <= 2 * kSpb; ++col) {
    const double ber = r.Statistical_Ber(col);
    if (ber < 1e-5 || ber > 1e-3) continue;
    const double expected = ber * bits;
    const double count = static_cast<double>(r.td.errors[static_cast<std::size_t>(col)]);
    EXPECT_LE(std::fabs(count - expected), 4.0 * std::sqrt(expected) + 1.0)
        << c.name << ": column " << col << ", statistical BER " << ber << ", " << count << " errors in "
        << bits << " bits";
    // Gray code: an error to a neighbouring level costs one bit of two.
    const double wrong_bits = static_cast<double>(r.td.bit_errors[static_cast<std::size_t>(col)]);
    EXPECT_LE(std::fabs(wrong_bits - expected), 4.0 * std::sqrt(expected) + 1.0)
        << c.name << ": column " << col;
    ++compared;
  }
  EXPECT_GE(compared, 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Channels, StatisticalAgainstTimeDomain,
    ::testing::Values(
        Setting{"noise_on_a_short_line", 3.0, 60.0, 0.0, 0.0, false},
        Setting{"noise_on_a_lossy_line", 12.0, 25.0, 0.0, 0.0, false},
        Setting{"edge_jitter_on_a_short_line", 1.0, 5.0, 6.0, 10.0, false},
        Setting{"edge_jitter_and_noise", 2.0, 40.0, 4.0, 8.0, false},
        Setting{"edge_jitter_on_a_lossy_line", 12.0, 10.0, 4.0, 6.0, false},
        Setting{"edge_dcd_on_a_lossy_line", 12.0, 8.0, 2.0, 0.0, false, 0.0, 0.0, 10.0},
        Setting{"edge_sj_on_a_lossy_line", 12.0, 12.0, 2.0, 0.0, false, 0.0, 0.0, 0.0, 8.0, 1234.0},
        Setting{"edge_jitter_mix_on_an_8db_line", 8.0, 14.0, 2.0, 6.0, false, 0.0, 0.0, 4.0, 3.0, 1234.0},
        Setting{"edge_jitter_and_crosstalk", 12.0, 3.0, 2.0, 4.0, false, 0.07, 0.25},
        Setting{"pam4_noise_on_a_short_line", 3.0, 15.0, 0.0, 0.0, false, 0.0, 0.0, 0.0, 0.0, 0.0, 4},
        Setting{"pam4_edge_jitter_on_a_lossy_line", 6.0, 2.0, 2.0, 4.0, false, 0.0, 0.0, 0.0, 0.0, 0.0, 4},
        Setting{"decision_jitter_and_noise", 8.0, 20.0, 2.0, 8.0, true},
        Setting{"decision_jitter_on_a_lossy_line", 12.0, 10.0, 4.0, 6.0, true},
        Setting{"clock_jitter_on_a_lossy_line", 12.0, 10.0, 0.0, 0.0, false, 0.0, 0.0, 0.0, 0.0, 0.0, 2, 3.0,
                6.0, 4.0, 3.0},
        Setting{"edge_and_clock_jitter_on_a_lossy_line", 12.0, 8.0, 2.0, 4.0, false, 0.0, 0.0, 0.0, 0.0, 0.0,
                2, 2.0, 4.0, 2.0, 2.0},
        Setting{"crosstalk_and_noise", 8.0, 13.0, 0.0, 0.0, false, 0.25, 0.25},
        Setting{"crosstalk_noise_and_jitter", 6.0, 12.0, 2.0, 6.0, true, 0.5, -0.1875}),
    [](const ::testing::TestParamInfo<Setting>& p) { return std::string(p.param.name); });

// The time domain's own bathtub (5e5 bits at 64 samples per bit), its tails
// fitted in the Q scale over 2e-6 .. 1e-3 and extrapolated, gives the eye
// width at 1e-12 that the statistical eye computes within 7 ps (0.07 UI):
// the fit takes each tail for a Gaussian, which bounded jitter (Sj, DCD) and
// the ISI's discrete levels are not, and a few counts set each side.
TEST(StatisticalAgainstTimeDomain, ExtrapolatedEyeWidthLandsNearTheStatisticalOne) {
  const Setting links[] = {
      {"jitter_on_a_short_line", 1.0, 5.0, 3.0, 10.0, false},
      {"jitter_and_noise", 3.0, 20.0, 2.0, 6.0, false},
      {"jitter_mix_on_an_8db_line", 8.0, 6.0, 1.5, 4.0, false, 0.0, 0.0, 3.0, 3.0, 1234.0},
      {"clock_jitter_on_an_8db_line", 8.0, 6.0, 0.0, 0.0, false, 0.0, 0.0, 0.0, 0.0, 0.0, 2, 2.0, 4.0},
  };

  constexpr int spb = 64;
  const double dt = 100e-12 / spb;
  for (const Setting& c : links) {
    const BothFlows r = Run_Both(c, 500000, spb);
    std::vector<double> phase;
    std::vector<double> ber;
    for (int col = 0; col <= 2 * spb; ++col) {
      phase.push_back(col * dt);
      ber.push_back(static_cast<double>(r.td.errors[static_cast<std::size_t>(col)]) /
                    static_cast<double>(r.td.eye.bits));
    }
    const BathtubFit fit = Fit_Bathtub(phase, ber, 2e-6, 1e-3);
    ASSERT_TRUE(fit.ok()) << c.name << ": " << fit.left.points << " and " << fit.right.points << " points";
    ASSERT_GT(r.st.eye_width_ber, 10e-12) << c.name << ": the eye should be open at 1e-12";
    EXPECT_NEAR(fit.Width_At(1e-12), r.st.eye_width_ber, 7e-12)
        << c.name << " (rho " << fit.left.rho << " and " << fit.right.rho << ")";
  }
}

// Jitter on each edge of its own, through a lossy line, moves the value at the
// eye centre (each edge's response has its own slope there) where a shift of
// the whole waveform barely does. Mixing phases then predicts far fewer errors
// at the centre than the per-edge time domain counts (two orders of magnitude
// here); the edge model predicts them, and the per-decision time domain
// agrees with phase mixing.
TEST(StatisticalAgainstTimeDomain, EdgeJitterOnALossyLineClosesTheCentreBeyondPhaseMixing) {
  const BothFlows edges = Run_Both({"edges", 12.0, 10.0, 4.0, 6.0, false});
  const BothFlows decisions = Run_Both({"decisions", 12.0, 10.0, 4.0, 6.0, true});
  const int centre =
      static_cast<int>(std::lround(decisions.st.phase_origin + decisions.st.best_phase_ui * kSpb)) -
      static_cast<int>(decisions.td.centre) + kSpb;
  const double bits = static_cast<double>(edges.td.eye.bits);
  const double mixed = decisions.Statistical_Ber(centre) * bits;
  const double per_edge = edges.Statistical_Ber(centre) * bits;
  const double counted = static_cast<double>(edges.td.errors[static_cast<std::size_t>(centre)]);
  ASSERT_LT(mixed, 3.0);
  EXPECT_GT(counted, 30.0 * std::max(mixed, 1.0));
  EXPECT_LE(std::fabs(counted - per_edge), 4.0 * std::sqrt(per_edge) + 1.0) << per_edge << " predicted";
  EXPECT_LE(static_cast<double>(decisions.td.errors[static_cast<std::size_t>(centre)]), mixed + 4.0);
}

}  // namespace
}  // namespace corvane::amisim
