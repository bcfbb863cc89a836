// Instances on several threads at once. Each thread owns its instances and
// settings; nothing is shared but the code. Every output must equal, bit for
// bit, what the same settings give when run one at a time. The test command
// also runs this suite under ThreadSanitizer, where any data race (module-
// level working storage, a shared cache) fails it even when the numbers
// happen to agree. The first suite runs every model (a row each, its library
// loaded as a simulator loads it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <latch>
#include <thread>
#include <vector>

#include "tests/reliability/ami_harness.h"

namespace corvane::testing {
namespace {

constexpr int kRoundsPerThread = 3;

class ModelConcurrency : public ::testing::TestWithParam<HarnessModel> {};

TEST_P(ModelConcurrency, InstancesOnSeveralThreadsMatchOneAtATime) {
  const HarnessModel& m = GetParam();
  const AmiApi& api = Loaded_Api(m.row);
  ASSERT_NE(api.init, nullptr);
  std::vector<InstanceSettings> settings = m.varied();
  for (InstanceSettings& s : settings) s.wave_bits = std::min(s.wave_bits, 1200L);
  // A second copy of every setting with another block pattern, so that two
  // threads run the same settings at the same time as well.
  const std::size_t distinct = settings.size();
  for (std::size_t i = 0; i < distinct; ++i) {
    InstanceSettings s = settings[i];
    s.blocks = {97, 1, 250};
    settings.push_back(s);
  }
  // Each setting alone in one block, and one at a time as cut.
  const std::vector<InstanceOutput> whole =
      Run_Each_Alone(m, api, std::vector<InstanceSettings>(settings.begin(), settings.begin() + distinct));
  std::vector<InstanceOutput> sequential;
  for (const InstanceSettings& s : settings) sequential.push_back(Run_Instance(m, api, s));

  std::vector<std::vector<InstanceOutput>> threaded(settings.size());
  std::latch start(static_cast<std::ptrdiff_t>(settings.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < settings.size(); ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();  // all threads enter AMI_Init together
      for (int round = 0; round < kRoundsPerThread; ++round) {
        threaded[t].push_back(Run_Instance(m, api, settings[t]));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t t = 0; t < settings.size(); ++t) {
    ASSERT_EQ(sequential[t].init_result, 1) << "settings " << t;
    for (const InstanceOutput& out : threaded[t]) {
      EXPECT_EQ(out.init_result, 1) << "settings " << t;
      EXPECT_EQ(out.get_wave_failures, 0) << "settings " << t;
      EXPECT_EQ(out.clock_failures, 0) << "settings " << t;
      EXPECT_EQ(out.close_result, 1) << "settings " << t;
      EXPECT_TRUE(Same_Bits(out.impulse_matrix, sequential[t].impulse_matrix)) << "settings " << t;
      EXPECT_TRUE(Same_Bits(out.wave, sequential[t].wave))
          << "settings " << t << ": first difference at sample "
          << First_Difference(out.wave, sequential[t].wave);
      EXPECT_TRUE(Same_Bits(out.clocks, sequential[t].clocks)) << "settings " << t;
      EXPECT_EQ(out.params_out, sequential[t].params_out) << "settings " << t;
      EXPECT_EQ(out.message, sequential[t].message) << "settings " << t;
      EXPECT_EQ(out.wave_params_out, sequential[t].wave_params_out) << "settings " << t;
    }
  }
  // However the harness cuts the same settings, the model gives the samples,
  // clocks and Out parameters of one block.
  for (std::size_t t = 0; t < settings.size(); ++t) {
    const InstanceOutput& one = whole[t % distinct];
    EXPECT_TRUE(Same_Bits(sequential[t].wave, one.wave)) << "settings " << t;
    EXPECT_TRUE(Same_Bits(sequential[t].clocks, one.clocks)) << "settings " << t;
    EXPECT_EQ(sequential[t].wave_params_out, one.wave_params_out) << "settings " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Concurrency, ModelConcurrency, ::testing::ValuesIn(Harness_Models()), Model_Name);

// Many short lifecycles racing each other: AMI_Init and AMI_Close on one
// thread while other threads are inside AMI_GetWave of their own instances.
TEST(Concurrency, InitAndCloseRaceWithGetWave) {
  const std::vector<InstanceSettings> settings = Varied_Settings();
  InstanceSettings quick = settings[1];
  quick.wave_bits = 8;
  quick.row_size = 64;
  const InstanceOutput quick_alone = Run_Instance(Linked_Api(), quick);
  InstanceSettings busy = settings[2];
  busy.wave_bits = 400;
  const InstanceOutput busy_alone = Run_Instance(Linked_Api(), busy);

  constexpr int kQuickRuns = 20;
  std::vector<InstanceOutput> quick_runs;
  std::vector<InstanceOutput> busy_runs(3);
  std::latch start(4);
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kQuickRuns; ++i) quick_runs.push_back(Run_Instance(Linked_Api(), quick));
  });
  for (std::size_t t = 0; t < busy_runs.size(); ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      busy_runs[t] = Run_Instance(Linked_Api(), busy);
    });
  }
  for (std::thread& thread : threads) thread.join();

  ASSERT_EQ(quick_runs.size(), static_cast<std::size_t>(kQuickRuns));
  for (const InstanceOutput& out : quick_runs) {
    EXPECT_TRUE(Same_Bits(out.impulse_matrix, quick_alone.impulse_matrix));
    EXPECT_TRUE(Same_Bits(out.wave, quick_alone.wave));
  }
  for (const InstanceOutput& out : busy_runs) {
    EXPECT_TRUE(Same_Bits(out.impulse_matrix, busy_alone.impulse_matrix));
    EXPECT_TRUE(Same_Bits(out.wave, busy_alone.wave));
  }
}

}  // namespace
}  // namespace corvane::testing
