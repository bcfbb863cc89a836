#include "host/analysis/simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/channels/channel.h"
#include "host/stimulus/prbs.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

using testing::FakeAmi;
using testing::Fixture;

class FakeLink : public ::testing::Test {
 protected:
  FakeLink() : def(Parse_AmiDefinition(FakeAmi())) {
    LineSpec line;
    line.loss_db = 12.0;
    line.length = 32 * 32;
    setup.channel = Make_Line_Impulse(line);
  }
  AmiDefinition def;
  LinkSetup setup;
};

TEST_F(FakeLink, StatisticalFlowAnalysesTheModelsReturnedImpulse) {
  const AmiLibrary lib(Fixture("fake_tx"), true);
  const LinkSimulation sim(lib, def, "(fake_tx (GAIN 1.5))", setup);
  const StatisticalResult& s = sim.statistical();
  EXPECT_TRUE(s.link_from_model);
  EXPECT_EQ(s.message, "(fake_tx (GAIN 1.5))");
  ASSERT_EQ(s.link_impulse.size(), setup.channel.size());
  for (std::size_t k = 0; k < setup.channel.size(); ++k) EXPECT_EQ(s.link_impulse[k], 1.5 * setup.channel[k]);
  EXPECT_EQ(s.link.main_index, s.channel.main_index);
  EXPECT_NEAR(s.link.main_cursor, 1.5 * s.channel.main_cursor, 1e-12);
  EXPECT_NEAR(s.link.post_isi, 1.5 * s.channel.post_isi, 1e-12);
  EXPECT_NEAR(s.link.eye_height, 1.5 * s.channel.eye_height, 1e-12);
}

// A transmitter that delays by one bit, declared with Init_Returns_Impulse
// True (AMI_Init returns the delayed impulse) and False (the host finds the
// delay through AMI_GetWave): the same link pulse, one bit after the
// channel's, and the same eye centre and time-domain eye.
TEST_F(FakeLink, ModelWithoutReturnedImpulseIsFoundThroughGetWave) {
  const AmiLibrary lib(Fixture("fake_tx_delay"), true);
  const int spb = setup.samples_per_bit;
  std::vector<LinkSimulation> sims;
  std::vector<TimeDomainResult> tds;
  for (const bool returns : {true, false}) {
    const AmiDefinition d = Parse_AmiDefinition(FakeAmi(true, returns));
    LinkSimulation sim(lib, d, "(fake_tx (GAIN 1.5))", setup);
    const StatisticalResult& s = sim.statistical();
    EXPECT_EQ(s.link_from_model, returns);
    EXPECT_EQ(s.link_from_get_wave, !returns);
    EXPECT_EQ(s.link.main_index, s.channel.main_index + spb);
    TimeDomainSpec spec;
    spec.bits = 3000;
    spec.ignore_bits = 10;
    tds.push_back(sim.Run_Time_Domain(spec));
    sims.push_back(std::move(sim));
  }
  const std::vector<double>& a = sims[0].statistical().link_impulse;
  const std::vector<double>& b = sims[1].statistical().link_impulse;
  ASSERT_EQ(a.size(), b.size());
  double peak = 0.0;
  for (const double v : a) peak = std::max(peak, std::fabs(v));
  for (std::size_t k = 0; k < a.size(); ++k) ASSERT_NEAR(b[k], a[k], 1e-9 * peak) << k;
  EXPECT_EQ(tds[1].centre, tds[0].centre);
  EXPECT_EQ(tds[1].first_bit, tds[0].first_bit);
  EXPECT_DOUBLE_EQ(tds[1].eye.height, tds[0].eye.height);
  EXPECT_GT(tds[0].eye.height, 0.0);
}

TEST_F(FakeLink, TimeDomainWaveformIsTheStimulusThroughModelAndChannel) {
  const AmiLibrary lib(Fixture("fake_tx"), true);
  LinkSimulation sim(lib, def, "(fake_tx (GAIN 2.0))", setup);
  TimeDomainSpec spec;
  spec.prbs_order = 7;
  spec.bits = 200;
  spec.block_samples = 777;
  spec.excerpt_bits = 60;
  const TimeDomainResult r = sim.Run_Time_Domain(spec);
  EXPECT_TRUE(r.used_get_wave);
  // The same stimulus, model and channel written out as a direct sum.
  const int spb = setup.samples_per_bit;
  Prbs prbs(7);
  std::vector<double> x;
  for (long n = 0; n < spec.bits; ++n)
    x.insert(x.end(), static_cast<std::size_t>(spb), prbs.Next() != 0 ? 1.0 : -1.0);
  const double dt = sim.sample_interval();
  ASSERT_EQ(r.excerpt_rx.size(), static_cast<std::size_t>(spec.excerpt_bits * spb));
  ASSERT_EQ(r.excerpt_tx.size(), r.excerpt_rx.size());
  for (std::size_t i = 0; i < r.excerpt_rx.size(); ++i) {
    const long at = r.excerpt_start + static_cast<long>(i);
    double y = 0.0;
    for (long j = 0; j < static_cast<long>(setup.channel.size()) && j <= at; ++j) {
      y += setup.channel[static_cast<std::size_t>(j)] * dt * x[static_cast<std::size_t>(at - j)];
    }
    EXPECT_EQ(r.excerpt_tx[i], x[static_cast<std::size_t>(at)]);
    ASSERT_NEAR(r.excerpt_rx[i], y, 1e-12) << at;
  }
}

TEST_F(FakeLink, EyeSkipsIgnoreBitsAndTheChannelMemoryAfterThem) {
  const AmiLibrary lib(Fixture("fake_tx"), true);
  LinkSimulation sim(lib, def, "(fake_tx (GAIN 1.0))", setup);
  TimeDomainSpec spec;
  spec.bits = 400;
  spec.ignore_bits = 100;
  const TimeDomainResult r = sim.Run_Time_Domain(spec);
  const long spb = setup.samples_per_bit;
  const long memory = static_cast<long>(setup.channel.size());
  // The first counted window's reach back through the channel starts at or
  // after the end of the ignored bits, and one bit earlier it would not.
  auto reach = [&](long bit) { return bit * spb + r.centre - spb - (memory - 1); };
  EXPECT_GE(reach(r.first_bit), spec.ignore_bits * spb);
  EXPECT_LT(reach(r.first_bit - 1), spec.ignore_bits * spb);
  EXPECT_EQ(r.excerpt_start, r.first_bit * spb);
}

TEST_F(FakeLink, BlockSizeDoesNotChangeTheResult) {
  const AmiLibrary lib(Fixture("fake_tx"), true);
  TimeDomainResult results[3];
  const long blocks[3] = {1, 1024, 5000};
  for (int i = 0; i < 3; ++i) {
    LinkSimulation sim(lib, def, "(fake_tx (GAIN 1.0))", setup);
    TimeDomainSpec spec;
    spec.bits = 300;
    spec.block_samples = blocks[i];
    results[i] = sim.Run_Time_Domain(spec);
  }
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(results[i].counts, results[0].counts) << blocks[i];
    EXPECT_EQ(results[i].eye.height, results[0].eye.height) << blocks[i];
  }
}

// The pipeline on threads gives the one-thread result bit for bit: eye
// counts, opening and both excerpts.
TEST_F(FakeLink, PipelineThreadsDoNotChangeTheResult) {
  const AmiLibrary lib(Fixture("fake_tx"), true);
  TimeDomainResult results[3];
  const int workers[3] = {0, 1, 3};
  for (int i = 0; i < 3; ++i) {
    LinkSimulation sim(lib, def, "(fake_tx (GAIN 1.0))", setup);
    TimeDomainSpec spec;
    spec.bits = 20000;
    spec.block_samples = 333;
    spec.workers = workers[i];
    results[i] = sim.Run_Time_Domain(spec);
  }
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(workers[i]);
    EXPECT_EQ(results[i].counts, results[0].counts);
    EXPECT_EQ(results[i].opening, results[0].opening);
    EXPECT_EQ(results[i].excerpt_tx, results[0].excerpt_tx);
    EXPECT_EQ(results[i].excerpt_rx, results[0].excerpt_rx);
    EXPECT_EQ(results[i].eye.bits, results[0].eye.bits);
    EXPECT_GT(results[i].eye.bits, 19000);
  }
}

TEST_F(FakeLink, WithoutGetWaveTheInitImpulseStandsForModelAndChannel) {
  const AmiDefinition no_get_wave = Parse_AmiDefinition(FakeAmi(false));
  const AmiLibrary plain(Fixture("fake_tx_no_getwave"), false);
  const AmiLibrary full(Fixture("fake_tx"), true);
  TimeDomainSpec spec;
  spec.bits = 2000;
  LinkSimulation a(plain, no_get_wave, "(fake_tx (GAIN 1.5))", setup);
  LinkSimulation b(full, def, "(fake_tx (GAIN 1.5))", setup);
  const TimeDomainResult ra = a.Run_Time_Domain(spec);
  const TimeDomainResult rb = b.Run_Time_Domain(spec);
  EXPECT_FALSE(ra.used_get_wave);
  EXPECT_TRUE(rb.used_get_wave);
  EXPECT_NEAR(ra.eye.height, rb.eye.height, 1e-12);
  ASSERT_EQ(ra.excerpt_rx.size(), rb.excerpt_rx.size());
  for (std::size_t i = 0; i < ra.excerpt_rx.size(); ++i)
    ASSERT_NEAR(ra.excerpt_rx[i], rb.excerpt_rx[i], 1e-12);
}

}  // namespace
}  // namespace corvane::amisim
