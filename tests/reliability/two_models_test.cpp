// Two models in one process, as a simulator loads them: the built shared
// library copied to two file names and loaded twice with RTLD_LOCAL, beside
// another vendor's model (tests/reliability/foreign_model.cpp) loaded first
// with RTLD_GLOBAL, whose exported AMI_Init, AMI_GetWave, AMI_Close and
// corvane::Run_FirFilter thus sit in the global scope ahead of ours. Every
// instance of every copy, interleaved with the others, must give exactly what
// the same settings give alone, and the foreign model must keep its own
// behaviour.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/reliability/ami_harness.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// A loaded shared library, closed at the end of its scope.
class Loaded {
 public:
  Loaded(const std::string& path, int mode) : handle_(dlopen(path.c_str(), mode)) {
    if (handle_ == nullptr) error_ = dlerror();
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  ~Loaded() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  void* handle() const { return handle_; }
  const std::string& error() const { return error_; }
  void* Symbol(const char* name) const { return dlsym(handle_, name); }
  AmiApi Api() const {
    return AmiApi{reinterpret_cast<AmiInitFn>(Symbol("AMI_Init")),
                  reinterpret_cast<AmiGetWaveFn>(Symbol("AMI_GetWave")),
                  reinterpret_cast<AmiCloseFn>(Symbol("AMI_Close"))};
  }

 private:
  void* handle_;
  std::string error_;
};

class TwoModels : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(CORVANE_BINARY_DIR) / ("two_models_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    for (const char* name : {"vendor_a_tx.so", "vendor_b_tx.so"}) {
      const fs::path copy = dir_ / name;
      fs::copy_file(CORVANE_MODEL_SO, copy, fs::copy_options::overwrite_existing);
      copies_.push_back(copy.string());
    }
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  std::vector<std::string> copies_;
};

TEST_F(TwoModels, CopiesAndForeignModelKeepTheirOwnOutputs) {
  const std::vector<InstanceSettings> settings = Varied_Settings();
  const std::vector<InstanceOutput> alone = Run_Each_Alone(Tx_Harness(), Linked_Api(), settings);

  Loaded foreign(CORVANE_FOREIGN_SO, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(foreign.handle(), nullptr) << foreign.error();
  Loaded a(copies_[0], RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(a.handle(), nullptr) << a.error();
  Loaded b(copies_[1], RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(b.handle(), nullptr) << b.error();

  // Three distinct sets of entry points, none of them the test binary's own.
  const AmiApi api_a = a.Api();
  const AmiApi api_b = b.Api();
  const AmiApi api_f = foreign.Api();
  ASSERT_NE(api_a.init, nullptr);
  ASSERT_NE(api_b.init, nullptr);
  ASSERT_NE(api_f.init, nullptr);
  EXPECT_NE(api_a.init, api_b.init);
  EXPECT_NE(api_a.get_wave, api_b.get_wave);
  EXPECT_NE(api_a.init, api_f.init);
  EXPECT_NE(reinterpret_cast<void*>(api_a.init), reinterpret_cast<void*>(&AMI_Init));
  // The foreign library really puts a routine of the block library's name
  // into the global scope.
  EXPECT_NE(foreign.Symbol("_ZN7corvane13Run_FirFilterEPKdiNS_9FirFilterEiPd"), nullptr);
  EXPECT_NE(dlsym(RTLD_DEFAULT, "Run_FirFilter"), nullptr);

  // Instances of both copies, every setting on each, opened together and
  // run block by block in turn with a foreign instance between them.
  std::vector<OpenInstance> open;
  std::vector<std::size_t> which;
  for (std::size_t i = 0; i < settings.size(); ++i) {
    open.push_back(Open_Instance(i % 2 == 0 ? api_a : api_b, settings[i]));
    which.push_back(i);
    open.push_back(Open_Instance(i % 2 == 0 ? api_b : api_a, settings[i]));
    which.push_back(i);
  }
  InstanceSettings foreign_settings = settings[0];
  foreign_settings.blocks = {100};
  OpenInstance foreign_instance = Open_Instance(api_f, foreign_settings);
  for (bool more = true; more;) {
    more = false;
    for (std::size_t k = 0; k < open.size(); ++k) {
      more = Run_Next_Block(open[k], settings[which[k]]) || more;
      Run_Next_Block(foreign_instance, foreign_settings);
    }
  }
  while (Run_Next_Block(foreign_instance, foreign_settings)) {
  }

  for (std::size_t k = 0; k < open.size(); ++k) {
    const std::size_t i = which[k];
    const InstanceOutput out = Close_Instance(open[k]);
    EXPECT_EQ(out.init_result, 1) << "instance " << k;
    EXPECT_EQ(out.close_result, 1) << "instance " << k;
    EXPECT_EQ(out.get_wave_failures, 0) << "instance " << k;
    EXPECT_TRUE(Same_Bits(out.impulse_matrix, alone[i].impulse_matrix)) << "instance " << k;
    EXPECT_TRUE(Same_Bits(out.wave, alone[i].wave))
        << "instance " << k << ": first difference at sample " << First_Difference(out.wave, alone[i].wave);
    EXPECT_EQ(out.params_out, alone[i].params_out) << "instance " << k;
    EXPECT_EQ(out.message, alone[i].message) << "instance " << k;
  }

  // The foreign model: half the impulse, 2x + 1 on the waveform.
  const InstanceOutput foreign_out = Close_Instance(foreign_instance);
  EXPECT_EQ(foreign_out.params_out, "(foreign_model)");
  const std::vector<double> channel = Channel_Matrix(foreign_settings);
  const std::vector<double> stimulus = Nrz_Stimulus(foreign_settings);
  std::vector<double> expected_impulse = channel;
  for (long k = 0; k < foreign_settings.row_size; ++k) expected_impulse[static_cast<std::size_t>(k)] *= 0.5;
  std::vector<double> expected_wave = stimulus;
  for (double& x : expected_wave) x = 2.0 * x + 1.0;
  EXPECT_TRUE(Same_Bits(foreign_out.impulse_matrix, expected_impulse));
  EXPECT_TRUE(Same_Bits(foreign_out.wave, expected_wave));
}

// A copy loaded, used, unloaded and loaded again gives the same outputs: no
// state survives in the process between loads.
TEST_F(TwoModels, ReloadedCopyRepeatsItsOutputs) {
  const InstanceSettings s = Varied_Settings()[2];
  const InstanceOutput alone = Run_Instance(Linked_Api(), s);
  for (int load = 0; load < 2; ++load) {
    Loaded a(copies_[0], RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(a.handle(), nullptr) << a.error();
    const InstanceOutput out = Run_Instance(a.Api(), s);
    EXPECT_TRUE(Same_Bits(out.impulse_matrix, alone.impulse_matrix)) << "load " << load;
    EXPECT_TRUE(Same_Bits(out.wave, alone.wave)) << "load " << load;
  }
}

// A simulator's process with both of our models and another vendor's: the
// foreign library loaded first into the global scope (its AMI_* and a
// corvane:: routine of the block library's name ahead of ours), then the
// transmitter and the receiver each loaded privately. Interleaved instances
// of the three give what each gives alone.
TEST(ThreeModels, TransmitterReceiverAndForeignModelInOneProcess) {
  const HarnessModel& tx_model = Tx_Harness();
  const HarnessModel& rx_model = Rx_Harness();
  const std::vector<InstanceSettings> rx_settings = rx_model.varied();
  const std::vector<InstanceSettings> tx_settings = tx_model.varied();
  const std::vector<InstanceOutput> tx_alone = Run_Each_Alone(tx_model, Linked_Api(), tx_settings);
  Loaded foreign(CORVANE_FOREIGN_SO, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(foreign.handle(), nullptr) << foreign.error();
  Loaded tx(testing_util::Model_Library(tx_model.row), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(tx.handle(), nullptr) << tx.error();
  Loaded rx(testing_util::Model_Library(rx_model.row), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(rx.handle(), nullptr) << rx.error();
  const AmiApi tx_api = tx.Api();
  const AmiApi rx_api = rx.Api();
  const AmiApi foreign_api = foreign.Api();
  ASSERT_NE(rx_api.init, nullptr);
  EXPECT_NE(rx_api.init, tx_api.init);
  EXPECT_NE(rx_api.init, foreign_api.init);
  EXPECT_NE(reinterpret_cast<void*>(rx_api.init), reinterpret_cast<void*>(&AMI_Init));
  // The receiver alone, before anything else ran in this copy.
  const std::vector<InstanceOutput> rx_alone = Run_Each_Alone(rx_model, rx_api, rx_settings);

  std::vector<OpenInstance> rxs;
  for (const InstanceSettings& s : rx_settings) rxs.push_back(Open_Instance(rx_model, rx_api, s));
  std::vector<OpenInstance> txs;
  for (const InstanceSettings& s : tx_settings) txs.push_back(Open_Instance(tx_model, tx_api, s));
  InstanceSettings foreign_settings = tx_settings[0];
  foreign_settings.blocks = {100};
  OpenInstance foreign_instance = Open_Instance(tx_model, foreign_api, foreign_settings);
  for (bool more = true; more;) {
    more = false;
    for (std::size_t i = 0; i < rxs.size(); ++i) more = Run_Next_Block(rxs[i], rx_settings[i]) || more;
    for (std::size_t i = 0; i < txs.size(); ++i) more = Run_Next_Block(txs[i], tx_settings[i]) || more;
    more = Run_Next_Block(foreign_instance, foreign_settings) || more;
  }
  for (std::size_t i = 0; i < rxs.size(); ++i) {
    const InstanceOutput out = Close_Instance(rxs[i]);
    const InstanceOutput& alone = rx_alone[i];
    EXPECT_EQ(out.init_result, 1) << "rx " << i << ": " << out.message;
    EXPECT_EQ(out.get_wave_failures, 0) << "rx " << i;
    EXPECT_EQ(out.clock_failures, 0) << "rx " << i;
    EXPECT_EQ(out.close_result, 1) << "rx " << i;
    EXPECT_FALSE(out.clocks.empty()) << "rx " << i;
    EXPECT_EQ(out.init_result, alone.init_result) << "rx " << i;
    EXPECT_TRUE(Same_Bits(out.impulse_matrix, alone.impulse_matrix)) << "rx " << i;
    EXPECT_TRUE(Same_Bits(out.wave, alone.wave))
        << "rx " << i << ": first difference at sample " << First_Difference(out.wave, alone.wave);
    EXPECT_TRUE(Same_Bits(out.clocks, alone.clocks)) << "rx " << i;
    EXPECT_EQ(out.params_out, alone.params_out) << "rx " << i;
    EXPECT_EQ(out.message, alone.message) << "rx " << i;
    EXPECT_EQ(out.wave_params_out, alone.wave_params_out) << "rx " << i;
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
}

}  // namespace
}  // namespace corvane::testing
