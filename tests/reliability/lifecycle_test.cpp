// Whole lifecycles of several instances: AMI_Init, many AMI_GetWave blocks,
// AMI_Close. The test command also runs this suite under Valgrind's memcheck,
// where any invalid access or any byte left allocated fails it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/reliability/ami_harness.h"

namespace corvane::testing {
namespace {

void Expect_Healthy(const InstanceOutput& out, std::size_t which) {
  EXPECT_EQ(out.init_result, 1) << "settings " << which << ": " << out.message;
  EXPECT_EQ(out.get_wave_failures, 0) << "settings " << which;
  EXPECT_EQ(out.clock_failures, 0) << "settings " << which;
  EXPECT_EQ(out.close_result, 1) << "settings " << which;
}

// Instances open at the same time, their blocks interleaved and cut
// differently, each give what the same settings give alone in one block; the
// instances are closed in an order other than the one they were opened in.
TEST(Lifecycle, InterleavedInstancesMatchEachAlone) {
  const std::vector<InstanceSettings> settings = Varied_Settings();
  std::vector<InstanceOutput> alone;
  for (InstanceSettings s : settings) {
    s.blocks.clear();
    alone.push_back(Run_Instance(Linked_Api(), s));
  }

  std::vector<OpenInstance> open;
  for (const InstanceSettings& s : settings) open.push_back(Open_Instance(Linked_Api(), s));
  for (bool more = true; more;) {
    more = false;
    for (std::size_t i = 0; i < open.size(); ++i) more = Run_Next_Block(open[i], settings[i]) || more;
  }
  std::vector<InstanceOutput> together(open.size());
  for (std::size_t k = 0; k < open.size(); ++k) {
    const std::size_t i = (k * 3 + 1) % open.size();  // a permutation for five instances
    together[i] = Close_Instance(open[i]);
  }

  for (std::size_t i = 0; i < settings.size(); ++i) {
    Expect_Healthy(alone[i], i);
    Expect_Healthy(together[i], i);
    EXPECT_TRUE(Same_Bits(together[i].impulse_matrix, alone[i].impulse_matrix)) << "settings " << i;
    EXPECT_TRUE(Same_Bits(together[i].wave, alone[i].wave))
        << "settings " << i << ": first difference at sample "
        << First_Difference(together[i].wave, alone[i].wave);
    EXPECT_EQ(together[i].params_out, alone[i].params_out) << "settings " << i;
    EXPECT_EQ(together[i].message, alone[i].message) << "settings " << i;
  }
}

// Hosts close and open the same loaded library again between sweep points:
// the tenth instance of a sequence gives exactly what the first gave, and
// the outputs differ between settings (so the comparison has teeth).
TEST(Lifecycle, SweepOfInitAndCloseRepeatsExactly) {
  const std::vector<InstanceSettings> settings = Varied_Settings();
  std::vector<InstanceOutput> first;
  for (const InstanceSettings& s : settings) first.push_back(Run_Instance(Linked_Api(), s));
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < settings.size(); ++i) {
      const InstanceOutput again = Run_Instance(Linked_Api(), settings[i]);
      Expect_Healthy(again, i);
      EXPECT_TRUE(Same_Bits(again.impulse_matrix, first[i].impulse_matrix)) << "settings " << i;
      EXPECT_TRUE(Same_Bits(again.wave, first[i].wave)) << "settings " << i;
    }
  }
  EXPECT_FALSE(Same_Bits(first[0].wave, first[4].wave));  // 32 samples per bit both, corners 0 and 1
}

// Instances whose AMI_Init refused its arguments, or whose parameter string
// drew warnings, still hand out strings that stay readable until AMI_Close
// and release everything there.
TEST(Lifecycle, RefusedAndWarnedInstancesReleaseEverything) {
  struct Case {
    long row_size;
    double sample_interval;
    const char* params_in;
    long expected_init;
  };
  const Case cases[] = {
      {-4, 3.125e-12, "(corvane_q4_vtr_ami_tx (PVT 1))", 0},
      {64, 0.0, "(corvane_q4_vtr_ami_tx (PVT 1))", 0},
      {64, 3.125e-12, "(corvane_q4_vtr_ami_tx (PVT 7) (TXDIFFCTRL 99) (TXPRECURSOR x y))", 1},
      {64, 3.125e-12, "(corvane_q4_vtr_ami_tx (PVT \"1) \"))) (( \" ", 1},
  };
  for (const Case& c : cases) {
    std::vector<double> impulse(64, 1.0e9);
    char params_in[128];
    std::snprintf(params_in, sizeof params_in, "%s", c.params_in);
    char* params_out = nullptr;
    char* message = nullptr;
    void* handle = nullptr;
    EXPECT_EQ(AMI_Init(impulse.data(), c.row_size, 0, c.sample_interval, 100.0e-12, params_in, &params_out,
                       &handle, &message),
              c.expected_init)
        << c.params_in;
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(params_out, nullptr);
    ASSERT_NE(message, nullptr) << c.params_in;
    const std::string kept_out = params_out;
    const std::string kept_message = message;
    std::vector<double> wave(100, 0.5);
    double clocks[2] = {0.0, 0.0};
    AMI_GetWave(wave.data(), static_cast<long>(wave.size()), clocks, nullptr, handle);
    EXPECT_EQ(std::string(params_out), kept_out);  // still owned by the instance, unchanged
    EXPECT_EQ(std::string(message), kept_message);
    EXPECT_EQ(AMI_Close(handle), 1);
  }
}

}  // namespace
}  // namespace corvane::testing
