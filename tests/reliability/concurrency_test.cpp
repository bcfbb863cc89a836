// Instances on several threads at once. Each thread owns its instances and
// settings; nothing is shared but the code. Every output must equal, bit for
// bit, what the same settings give when run one at a time. The test command
// also runs this suite under ThreadSanitizer, where any data race (module-
// level working storage, a shared cache) fails it even when the numbers
// happen to agree.
#include <gtest/gtest.h>

#include <cstddef>
#include <latch>
#include <thread>
#include <vector>

#include "tests/reliability/ami_harness.h"

namespace corvane::testing {
namespace {

constexpr int kRoundsPerThread = 3;

TEST(Concurrency, InstancesOnSeveralThreadsMatchOneAtATime) {
  std::vector<InstanceSettings> settings = Varied_Settings();
  // A second copy of every setting with another block pattern, so that two
  // threads run the same settings at the same time as well.
  const std::size_t distinct = settings.size();
  for (std::size_t i = 0; i < distinct; ++i) {
    InstanceSettings s = settings[i];
    s.blocks = {97, 1, 250};
    settings.push_back(s);
  }

  std::vector<InstanceOutput> sequential;
  for (const InstanceSettings& s : settings) sequential.push_back(Run_Instance(Linked_Api(), s));

  std::vector<std::vector<InstanceOutput>> threaded(settings.size());
  std::latch start(static_cast<std::ptrdiff_t>(settings.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < settings.size(); ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();  // all threads enter AMI_Init together
      for (int round = 0; round < kRoundsPerThread; ++round) {
        threaded[t].push_back(Run_Instance(Linked_Api(), settings[t]));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t t = 0; t < settings.size(); ++t) {
    ASSERT_EQ(sequential[t].init_result, 1) << "settings " << t;
    for (const InstanceOutput& out : threaded[t]) {
      EXPECT_EQ(out.init_result, 1) << "settings " << t;
      EXPECT_EQ(out.get_wave_failures, 0) << "settings " << t;
      EXPECT_TRUE(Same_Bits(out.impulse_matrix, sequential[t].impulse_matrix)) << "settings " << t;
      EXPECT_TRUE(Same_Bits(out.wave, sequential[t].wave))
          << "settings " << t << ": first difference at sample "
          << First_Difference(out.wave, sequential[t].wave);
      EXPECT_EQ(out.params_out, sequential[t].params_out) << "settings " << t;
      EXPECT_EQ(out.message, sequential[t].message) << "settings " << t;
    }
  }
  // Same settings with other block cuts give the same samples (the harness
  // cuts differently, the model must not care).
  for (std::size_t i = 0; i < distinct; ++i) {
    EXPECT_TRUE(Same_Bits(sequential[i].wave, sequential[i + distinct].wave)) << "settings " << i;
  }
}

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
