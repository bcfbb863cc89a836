// Aggressors in the link simulation: their own transmitter instances, their
// peak-to-peak at the victim's sampling phase and their waveforms at the
// victim's receiver.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/analysis/simulation.h"
#include "host/channels/channel.h"
#include "host/stimulus/prbs.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

using testing::FakeAmi;
using testing::Fixture;

class Crosstalk : public ::testing::Test {
 protected:
  Crosstalk() : def(Parse_AmiDefinition(FakeAmi())) {
    LineSpec line;
    line.loss_db = 12.0;
    line.length = 32 * 32;
    setup.channel = Make_Line_Impulse(line);
    for (const double skew : {0.25, -1.5}) {
      LineSpec path = line;
      path.loss_db = 25.0;
      path.delay = 180e-12;
      AggressorSetup a;
      a.label = "FEXT";
      a.channel = Make_Line_Impulse(path);
      for (double& v : a.channel) v *= 0.1;
      a.skew_ui = skew;
      setup.aggressors.push_back(a);
    }
    setup.aggressor_params_in = "(fake_tx (GAIN 0.5))";
  }
  AmiDefinition def;
  LinkSetup setup;
};

TEST_F(Crosstalk, EachAggressorHasItsOwnTransmitterAndPeakToPeak) {
  const AmiLibrary lib(Fixture("fake_tx"), true);
  const LinkSimulation sim(lib, def, "(fake_tx (GAIN 2.0))", setup);
  const StatisticalResult& s = sim.statistical();
  ASSERT_EQ(s.crosstalk.size(), 2u);
  const double dt = sim.sample_interval();
  const int spb = setup.samples_per_bit;
  const long phase = s.link.main_index + std::lround(s.link.best_offset);
  for (std::size_t a = 0; a < 2; ++a) {
    // The aggressor's own instance (gain 0.5), not the victim's (gain 2).
    ASSERT_EQ(s.crosstalk[a].link_impulse.size(), setup.channel.size());
    for (std::size_t k = 0; k < setup.channel.size(); ++k) {
      ASSERT_EQ(s.crosstalk[a].link_impulse[k], 0.5 * setup.aggressors[a].channel[k]);
    }
    // Its pulse at the victim's phase plus its skew, each cursor by itself.
    const long skew = std::lround(setup.aggressors[a].skew_ui * spb);
    double pp = 0.0;
    for (long m = -100; m < 100; ++m) {
      const long at = phase + skew + m * spb;
      double p = 0.0;
      for (long j = at - spb + 1; j <= at; ++j) {
        if (j >= 0 && j < static_cast<long>(setup.channel.size()))
          p += 0.5 * setup.aggressors[a].channel[static_cast<std::size_t>(j)] * dt;
      }
      pp += std::fabs(p);
    }
    EXPECT_NEAR(s.crosstalk[a].peak_to_peak, pp, 1e-12);
    EXPECT_GT(pp, 0.0);
  }
}

TEST_F(Crosstalk, AggressorWaveformsAddAtTheReceiver) {
  const AmiLibrary lib(Fixture("fake_tx"), true);
  LinkSimulation sim(lib, def, "(fake_tx (GAIN 2.0))", setup);
  TimeDomainSpec spec;
  spec.prbs_order = 7;
  spec.bits = 200;
  spec.block_samples = 333;
  spec.excerpt_bits = 60;
  const TimeDomainResult r = sim.Run_Time_Domain(spec);
  const int spb = setup.samples_per_bit;
  const double dt = sim.sample_interval();
  const long total = spec.bits * spb;
  // The victim's and each aggressor's stimulus, model gain and path as direct sums.
  std::vector<std::vector<double>> x(3, std::vector<double>(static_cast<std::size_t>(total)));
  Prbs victim(7);
  for (long n = 0; n < spec.bits; ++n) {
    const double v = victim.Next() != 0 ? 1.0 : -1.0;  // 2 x +-0.5
    for (int i = 0; i < spb; ++i) x[0][static_cast<std::size_t>(n * spb + i)] = v;
  }
  for (std::size_t a = 0; a < 2; ++a) {
    const long lag = -std::lround(setup.aggressors[a].skew_ui * spb);  // its bits lead by the skew
    const long first = std::max(0L, (lag + spb - 1) / spb) + 1;
    Prbs gen(7, static_cast<std::uint32_t>(2 * (a + 1) + 1));
    std::vector<double> bits(static_cast<std::size_t>(spec.bits + 10));
    for (double& b : bits) b = gen.Next() != 0 ? 0.25 : -0.25;  // 0.5 x +-0.5
    for (long i = 0; i < total; ++i) {
      const long t = i - lag;
      const long bit = (t >= 0 ? t / spb : -((-t + spb - 1) / spb)) + first;
      x[a + 1][static_cast<std::size_t>(i)] = bits[static_cast<std::size_t>(bit)];
    }
  }
  ASSERT_EQ(r.excerpt_rx.size(), static_cast<std::size_t>(spec.excerpt_bits * spb));
  for (std::size_t i = 0; i < r.excerpt_rx.size(); ++i) {
    const long at = r.excerpt_start + static_cast<long>(i);
    double y = 0.0;
    for (std::size_t s = 0; s < 3; ++s) {
      const std::vector<double>& h = s == 0 ? setup.channel : setup.aggressors[s - 1].channel;
      for (long j = 0; j < static_cast<long>(h.size()) && j <= at; ++j) {
        y += h[static_cast<std::size_t>(j)] * dt * x[s][static_cast<std::size_t>(at - j)];
      }
    }
    ASSERT_NEAR(r.excerpt_rx[i], y, 1e-12) << at;
  }
}

}  // namespace
}  // namespace corvane::amisim
