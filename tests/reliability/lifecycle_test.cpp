// Whole lifecycles of several instances of every model (a row each, its
// library loaded as a simulator loads it): AMI_Init, many AMI_GetWave
// blocks, AMI_Close. The test command also runs this suite under Valgrind's
// memcheck, where any invalid access or any byte left allocated fails it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/reliability/ami_harness.h"

namespace corvane::testing {
namespace {

void Expect_Healthy(const HarnessModel& m, const InstanceOutput& out, std::size_t which) {
  EXPECT_EQ(out.init_result, 1) << "settings " << which << ": " << out.message;
  EXPECT_EQ(out.get_wave_failures, 0) << "settings " << which;
  EXPECT_EQ(out.clock_failures, 0) << "settings " << which;
  EXPECT_EQ(out.close_result, 1) << "settings " << which;
  if (m.row.kind == ModelKind::kReceiver) {
    EXPECT_FALSE(out.clocks.empty()) << "settings " << which;
  }
}

void Expect_Same(const InstanceOutput& a, const InstanceOutput& b, std::size_t which) {
  EXPECT_EQ(a.init_result, b.init_result) << "settings " << which;
  EXPECT_TRUE(Same_Bits(a.impulse_matrix, b.impulse_matrix)) << "settings " << which;
  EXPECT_TRUE(Same_Bits(a.wave, b.wave))
      << "settings " << which << ": first difference at sample " << First_Difference(a.wave, b.wave);
  EXPECT_TRUE(Same_Bits(a.clocks, b.clocks))
      << "settings " << which << ": " << a.clocks.size() << " against " << b.clocks.size();
  EXPECT_EQ(a.params_out, b.params_out) << "settings " << which;
  EXPECT_EQ(a.message, b.message) << "settings " << which;
  EXPECT_EQ(a.wave_params_out, b.wave_params_out) << "settings " << which;
}

class ModelLifecycle : public ::testing::TestWithParam<HarnessModel> {
 protected:
  const HarnessModel& Model() const { return GetParam(); }
  const AmiApi& Api() const { return Loaded_Api(GetParam().row); }
};

// Instances open at the same time, their blocks interleaved and cut
// differently, each give what the same settings give alone in one block; the
// instances are closed in an order other than the one they were opened in.
TEST_P(ModelLifecycle, InterleavedInstancesMatchEachAlone) {
  ASSERT_NE(Api().init, nullptr);
  const std::vector<InstanceSettings> settings = Model().varied();
  const std::vector<InstanceOutput> alone = Run_Each_Alone(Model(), Api(), settings);

  std::vector<OpenInstance> open;
  for (const InstanceSettings& s : settings) open.push_back(Open_Instance(Model(), Api(), s));
  for (bool more = true; more;) {
    more = false;
    for (std::size_t i = 0; i < open.size(); ++i) more = Run_Next_Block(open[i], settings[i]) || more;
  }
  std::vector<InstanceOutput> together(open.size());
  for (std::size_t k = 0; k < open.size(); ++k) {
    // n - 1 and n share no factor: a permutation, starting from the second.
    const std::size_t i = (k * (open.size() - 1) + 1) % open.size();
    together[i] = Close_Instance(open[i]);
  }

  for (std::size_t i = 0; i < settings.size(); ++i) {
    Expect_Healthy(Model(), alone[i], i);
    Expect_Healthy(Model(), together[i], i);
    Expect_Same(together[i], alone[i], i);
  }
}

// Hosts close and open the same loaded library again between sweep points:
// the tenth instance of a sequence gives exactly what the first gave, and
// the outputs differ between the first and the last settings (so the
// comparison has teeth).
TEST_P(ModelLifecycle, SweepOfInitAndCloseRepeatsExactly) {
  ASSERT_NE(Api().init, nullptr);
  const std::vector<InstanceSettings> settings = Model().varied();
  std::vector<InstanceOutput> first;
  for (const InstanceSettings& s : settings) first.push_back(Run_Instance(Model(), Api(), s));
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < settings.size(); ++i) {
      const InstanceOutput again = Run_Instance(Model(), Api(), settings[i]);
      Expect_Healthy(Model(), again, i);
      EXPECT_TRUE(Same_Bits(again.impulse_matrix, first[i].impulse_matrix)) << "settings " << i;
      EXPECT_TRUE(Same_Bits(again.wave, first[i].wave)) << "settings " << i;
    }
  }
  // The transmitter's: 32 samples per bit both, corners 0 and 1; the
  // receiver's: 32 both, the DFE adapting and off.
  EXPECT_FALSE(Same_Bits(first.front().wave, first.back().wave));
}

// Instances whose AMI_Init refused its arguments, or whose parameter string
// drew warnings, still hand out strings that stay readable until AMI_Close
// and release everything there.
TEST_P(ModelLifecycle, RefusedAndWarnedInstancesReleaseEverything) {
  ASSERT_NE(Api().init, nullptr);
  struct Case {
    const char* model;
    long row_size;
    double sample_interval;
    const char* params_in;
    long expected_init;
  };
  const Case cases[] = {
      {"corvane_q4_vtr_ami_tx", -4, 3.125e-12, "(corvane_q4_vtr_ami_tx (PVT 1))", 0},
      {"corvane_q4_vtr_ami_tx", 64, 0.0, "(corvane_q4_vtr_ami_tx (PVT 1))", 0},
      {"corvane_q4_vtr_ami_tx", 64, 3.125e-12,
       "(corvane_q4_vtr_ami_tx (PVT 7) (TXDIFFCTRL 99) (TXPRECURSOR x y))", 1},
      {"corvane_q4_vtr_ami_tx", 64, 3.125e-12, "(corvane_q4_vtr_ami_tx (PVT \"1) \"))) (( \" ", 1},
      {"corvane_ami_rx", -4, 3.125e-12, "(corvane_ami_rx (DFE_TAPS 2))", 0},
      {"corvane_ami_rx", 64, 0.0, "(corvane_ami_rx (DFE_TAPS 2))", 0},
      {"corvane_ami_rx", 64, 3.125e-12, "(corvane_ami_rx (DFE_TAPS 99) (CTLE_GAIN_DB 99) (DFE_GAIN x y))", 1},
      {"corvane_ami_rx", 64, 3.125e-12, "(corvane_ami_rx (DFE_MODE \"1) \"))) (( \" ", 1},
  };
  int run = 0;
  for (const Case& c : cases) {
    if (std::string(c.model) != Model().row.name) continue;
    ++run;
    std::vector<double> impulse(64, 1.0e9);
    char params_in[128];
    std::snprintf(params_in, sizeof params_in, "%s", c.params_in);
    char* params_out = nullptr;
    char* message = nullptr;
    void* handle = nullptr;
    EXPECT_EQ(Api().init(impulse.data(), c.row_size, 0, c.sample_interval, 100.0e-12, params_in, &params_out,
                         &handle, &message),
              c.expected_init)
        << c.params_in;
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(params_out, nullptr);
    ASSERT_NE(message, nullptr) << c.params_in;
    const std::string kept_out = params_out;
    const std::string kept_message = message;
    std::vector<double> wave(100, 0.5);
    std::vector<double> clocks(wave.size() + 1, 0.0);  // a receiver's clock per sample and the terminator
    Api().get_wave(wave.data(), static_cast<long>(wave.size()), clocks.data(), nullptr, handle);
    EXPECT_EQ(std::string(params_out), kept_out);  // still owned by the instance, unchanged
    EXPECT_EQ(std::string(message), kept_message);
    EXPECT_EQ(Api().close(handle), 1);
  }
  EXPECT_EQ(run, 4);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, ModelLifecycle, ::testing::ValuesIn(Harness_Models()), Model_Name);

}  // namespace
}  // namespace corvane::testing
