// The receiver's whole lifecycles: interleaved instances (also run under
// Valgrind's memcheck, as the Lifecycle suite), instances on several threads
// (under ThreadSanitizer, as the Concurrency suite) and the receiver beside
// the transmitter and another vendor's model in one process. Every instance
// must give, bit for bit, what the same settings give alone in one block.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/rx_harness.h"

namespace corvane::testing {
namespace {

void Expect_Same(const RxRunOutput& a, const RxRunOutput& b, const std::string& what) {
  EXPECT_EQ(a.init_result, b.init_result) << what;
  EXPECT_TRUE(Same_Bits(a.impulse_matrix, b.impulse_matrix)) << what;
  EXPECT_TRUE(Same_Bits(a.wave, b.wave))
      << what << ": first difference at sample " << First_Difference(a.wave, b.wave);
  EXPECT_TRUE(Same_Bits(a.clocks, b.clocks))
      << what << ": " << a.clocks.size() << " against " << b.clocks.size();
  EXPECT_EQ(a.params_out, b.params_out) << what;
  EXPECT_EQ(a.message, b.message) << what;
  EXPECT_EQ(a.wave_params_out, b.wave_params_out) << what;
}

void Expect_Healthy(const RxRunOutput& out, const std::string& what) {
  EXPECT_EQ(out.init_result, 1) << what << ": " << out.message;
  EXPECT_EQ(out.get_wave_failures, 0) << what;
  EXPECT_EQ(out.clock_list_faults, 0) << what;
  EXPECT_EQ(out.close_result, 1) << what;
  EXPECT_FALSE(out.clocks.empty()) << what;
}

std::vector<RxRunOutput> Alone(const AmiApi& api, const std::vector<RxRunSettings>& settings) {
  std::vector<RxRunOutput> alone;
  for (RxRunSettings s : settings) {
    s.blocks.clear();
    alone.push_back(Run_Rx(api, s));
  }
  return alone;
}

TEST(Lifecycle, RxInterleavedInstancesMatchEachAlone) {
  const AmiApi& api = Rx_Api();
  ASSERT_NE(api.init, nullptr) << dlerror();
  const std::vector<RxRunSettings> settings = Varied_Rx_Settings();
  const std::vector<RxRunOutput> alone = Alone(api, settings);
  std::vector<OpenRx> open;
  for (const RxRunSettings& s : settings) open.push_back(Open_Rx(api, s));
  for (bool more = true; more;) {
    more = false;
    for (std::size_t i = 0; i < open.size(); ++i) more = Run_Next_Rx_Block(open[i], settings[i]) || more;
  }
  for (std::size_t k = 0; k < open.size(); ++k) {
    const std::size_t i = (k * 5 + 2) % open.size();  // closed in another order than opened (six instances)
    const RxRunOutput out = Close_Rx(open[i]);
    Expect_Healthy(out, "settings " + std::to_string(i));
    Expect_Same(out, alone[i], "settings " + std::to_string(i));
  }
}

TEST(Concurrency, RxInstancesOnSeveralThreadsMatchOneAtATime) {
  const AmiApi& api = Rx_Api();
  ASSERT_NE(api.init, nullptr);
  std::vector<RxRunSettings> settings = Varied_Rx_Settings();
  for (RxRunSettings& s : settings) s.wave_bits = std::min(s.wave_bits, 1200L);
  const std::vector<RxRunOutput> alone = Alone(api, settings);
  std::vector<std::vector<RxRunOutput>> threaded(2 * settings.size());
  std::latch start(static_cast<std::ptrdiff_t>(threaded.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < threaded.size(); ++t) {
    threads.emplace_back([&, t] {
      RxRunSettings s = settings[t % settings.size()];
      if (t >= settings.size()) s.blocks = {97, 1, 250};  // the same settings cut otherwise
      start.arrive_and_wait();
      for (int round = 0; round < 2; ++round) threaded[t].push_back(Run_Rx(api, s));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < threaded.size(); ++t) {
    for (const RxRunOutput& out : threaded[t]) {
      Expect_Healthy(out, "thread " + std::to_string(t));
      Expect_Same(out, alone[t % settings.size()], "thread " + std::to_string(t));
    }
  }
}

// A simulator's process with both of our models and another vendor's: the
// foreign library loaded first into the global scope (its AMI_* and a
// corvane:: routine of the block library's name ahead of ours), then the
// transmitter and the receiver each loaded privately. Interleaved instances
// of the three give what each gives alone.
TEST(RxTwoModels, TransmitterReceiverAndForeignModelInOneProcess) {
  const std::vector<RxRunSettings> rx_settings = Varied_Rx_Settings();
  const std::vector<InstanceSettings> tx_settings = Varied_Settings();
  std::vector<InstanceOutput> tx_alone;
  for (InstanceSettings s : tx_settings) {
    s.blocks.clear();
    tx_alone.push_back(Run_Instance(Linked_Api(), s));
  }
  void* foreign = dlopen(CORVANE_FOREIGN_SO, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(foreign, nullptr) << dlerror();
  void* tx = dlopen(CORVANE_MODEL_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(tx, nullptr) << dlerror();
  void* rx = dlopen(CORVANE_RX_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(rx, nullptr) << dlerror();
  const auto api_of = [](void* h) {
    return AmiApi{reinterpret_cast<AmiInitFn>(dlsym(h, "AMI_Init")),
                  reinterpret_cast<AmiGetWaveFn>(dlsym(h, "AMI_GetWave")),
                  reinterpret_cast<AmiCloseFn>(dlsym(h, "AMI_Close"))};
  };
  const AmiApi tx_api = api_of(tx);
  const AmiApi rx_api = api_of(rx);
  const AmiApi foreign_api = api_of(foreign);
  ASSERT_NE(rx_api.init, nullptr);
  EXPECT_NE(rx_api.init, tx_api.init);
  EXPECT_NE(rx_api.init, foreign_api.init);
  EXPECT_NE(reinterpret_cast<void*>(rx_api.init), reinterpret_cast<void*>(&AMI_Init));
  // The receiver alone, before anything else ran in this copy.
  const std::vector<RxRunOutput> rx_alone = Alone(rx_api, rx_settings);

  std::vector<OpenRx> rxs;
  for (const RxRunSettings& s : rx_settings) rxs.push_back(Open_Rx(rx_api, s));
  std::vector<OpenInstance> txs;
  for (const InstanceSettings& s : tx_settings) txs.push_back(Open_Instance(tx_api, s));
  InstanceSettings foreign_settings = tx_settings[0];
  foreign_settings.blocks = {100};
  OpenInstance foreign_instance = Open_Instance(foreign_api, foreign_settings);
  for (bool more = true; more;) {
    more = false;
    for (std::size_t i = 0; i < rxs.size(); ++i) more = Run_Next_Rx_Block(rxs[i], rx_settings[i]) || more;
    for (std::size_t i = 0; i < txs.size(); ++i) more = Run_Next_Block(txs[i], tx_settings[i]) || more;
    more = Run_Next_Block(foreign_instance, foreign_settings) || more;
  }
  for (std::size_t i = 0; i < rxs.size(); ++i) {
    const RxRunOutput out = Close_Rx(rxs[i]);
    Expect_Healthy(out, "rx " + std::to_string(i));
    Expect_Same(out, rx_alone[i], "rx " + std::to_string(i));
  }
  for (std::size_t i = 0; i < txs.size(); ++i) {
    const InstanceOutput out = Close_Instance(txs[i]);
    EXPECT_TRUE(Same_Bits(out.wave, tx_alone[i].wave)) << "tx " << i;
    EXPECT_TRUE(Same_Bits(out.impulse_matrix, tx_alone[i].impulse_matrix)) << "tx " << i;
  }
  const InstanceOutput foreign_out = Close_Instance(foreign_instance);
  std::vector<double> expected_wave = Nrz_Stimulus(foreign_settings);
  for (double& x : expected_wave) x = 2.0 * x + 1.0;
  EXPECT_TRUE(Same_Bits(foreign_out.wave, expected_wave));
  dlclose(rx);
  dlclose(tx);
  dlclose(foreign);
}

}  // namespace
}  // namespace corvane::testing
