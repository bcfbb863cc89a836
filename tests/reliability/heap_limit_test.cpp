// AMI_Init with too little address space for the instance's blocks, as a
// simulator with other models in it or a small memory limit sees it, for
// every model (a row each). Each case runs in a child process whose address
// space is capped (RLIMIT_AS) a little above what it already uses: the child
// must come back normally, with AMI_Init returning 0 and one line naming the
// block and its size, a valid handle that AMI_Close frees, the impulse
// matrix untouched and AMI_GetWave returning 0 without writing. Sizes run up
// to the largest samples per bit that AMI_Init accepts. The sanitizers'
// allocators need their own address space, so the cap is meaningless there
// and the test skips.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "blocks/clock_recovery.h"
#include "blocks/dfe_filter.h"
#include "blocks/fir_filter.h"
#include "tests/common/model_table.h"
#include "tx/tx_model.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_HEAP_LIMIT_TESTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_HEAP_LIMIT_TESTS 0
#endif
#endif
#ifndef CORVANE_HEAP_LIMIT_TESTS
#define CORVANE_HEAP_LIMIT_TESTS 1
#endif

namespace corvane::testing {
namespace {

using testing_util::AmiApi;
using testing_util::Loaded_Api;
using testing_util::Model_Row;

constexpr long kHeadroom = 256L << 20;  // address space the child may take beyond what it holds [bytes]
constexpr double kSampleInterval = 1.0e-12;

// Caps the address space as Capped_Child does, runs work and sends its text.
std::string Run_In_Capped_Child(const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int status = 3;
    {
      long pages = 0;
      {
        std::ifstream statm("/proc/self/statm");
        statm >> pages;
      }
      const rlim_t cap = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + kHeadroom);
      const rlimit limit{cap, cap};
      if (setrlimit(RLIMIT_AS, &limit) == 0) {
        const std::string text = work();
        status = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4;
      }
    }
    close(fds[1]);
    exit(status);
  }
  close(fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return text;
}

struct Outcome {
  long init = -1;
  long get_wave = -1;
  long close = -1;
  bool wave_untouched = false;
  bool impulse_untouched = false;
  std::string message;
};

// One instance of a model in a capped child: samples_per_bit at 1 ps per
// sample, row_size samples of impulse response, no settings. The instance is
// closed before the child reports, so that under memcheck its own leak check
// sees only what the model kept.
Outcome Run_Capped(const AmiApi& api, long samples_per_bit, long row_size) {
  // Taken before the cap: the child holds them as the simulator holds the
  // impulse matrix and the waveform.
  std::vector<double> impulse(static_cast<std::size_t>(row_size), 1.0e9);
  std::vector<double> wave(256, 0.5);
  std::vector<double> clocks(wave.size() + 1, 0.0);  // a receiver's clock per sample and the terminator
  const std::string text = Run_In_Capped_Child([&] {
    char* params_out = nullptr;
    char* msg = nullptr;
    void* handle = nullptr;
    const long init =
        api.init(impulse.data(), row_size, 0, kSampleInterval,
                 static_cast<double>(samples_per_bit) * kSampleInterval, nullptr, &params_out, &handle, &msg);
    const long get_wave =
        api.get_wave(wave.data(), static_cast<long>(wave.size()), clocks.data(), nullptr, handle);
    bool wave_untouched = clocks[0] == 0.0;
    for (const double w : wave) wave_untouched = wave_untouched && w == 0.5;
    bool impulse_untouched = true;
    for (const double v : impulse) impulse_untouched = impulse_untouched && v == 1.0e9;
    char report[512];
    const int n = std::snprintf(report, sizeof report, "%ld %ld %d %d %s", init, get_wave, wave_untouched,
                                impulse_untouched, msg != nullptr ? msg : "(null)");
    const long closed = api.close(handle);
    char tail[32];
    std::snprintf(tail, sizeof tail, "\n%ld", closed);
    return std::string(report, static_cast<std::size_t>(n)) + tail;
  });
  Outcome o;
  int untouched_wave = 0;
  int untouched_impulse = 0;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%ld %ld %d %d %n", &o.init, &o.get_wave, &untouched_wave, &untouched_impulse,
                  &consumed) == 4) {
    const std::size_t close_at = text.rfind('\n');
    o.message =
        text.substr(static_cast<std::size_t>(consumed), close_at - static_cast<std::size_t>(consumed));
    o.close = std::stol(text.substr(close_at + 1));
  }
  o.wave_untouched = untouched_wave != 0;
  o.impulse_untouched = untouched_impulse != 0;
  return o;
}

struct HeapCase {
  const char* model;  // the row's name in the model table
  const char* label;  // the case's part of the test name
  long samples_per_bit;
  long row_size;
  const char* block;  // the block that cannot be had; null: the instance fits
  long long bytes;
};

void PrintTo(const HeapCase& c, std::ostream* os) { *os << Model_Row(c.model).label << "_" << c.label; }

class ModelHeapLimit : public ::testing::TestWithParam<HeapCase> {};

// A block that cannot be had refuses AMI_Init softly; under the same cap an
// instance that fits runs as always.
TEST_P(ModelHeapLimit, RefusedSoftlyOrRunsAsAlways) {
  if (!CORVANE_HEAP_LIMIT_TESTS) GTEST_SKIP() << "address-space cap does not work under the sanitizers";
  const HeapCase& c = GetParam();
  const AmiApi& api = Loaded_Api(Model_Row(c.model));  // loaded before the cap
  ASSERT_NE(api.init, nullptr);
  const Outcome o = Run_Capped(api, c.samples_per_bit, c.row_size);
  if (c.block == nullptr) {
    EXPECT_EQ(o.init, 1);
    EXPECT_EQ(o.message, No_Warnings_Text(Model_Row(c.model)));
    EXPECT_EQ(o.get_wave, 1);
    EXPECT_FALSE(o.wave_untouched);
    EXPECT_FALSE(o.impulse_untouched);
  } else {
    EXPECT_EQ(o.init, 0);
    EXPECT_EQ(o.message, "**Error** AMI_Init: no storage for " + std::string(c.block) + " (" +
                             std::to_string(c.bytes) + " bytes).\n");
    EXPECT_EQ(o.get_wave, 0);
    EXPECT_TRUE(o.wave_untouched);
    EXPECT_TRUE(o.impulse_untouched);
  }
  EXPECT_EQ(o.close, 1);
}

// The transmitter's FIR history of three bits cannot be had at 2e7 samples
// per bit and beyond (5e8 is a 64-sample impulse at 1 ps with a bit of
// 0.5 ms); at 6e6 it is had, then the step array of 2 x row_size is not. The
// receiver's impulse of 4e7 rows (320 MB) is had before the cap, the pulse
// response of as many samples is not.
INSTANTIATE_TEST_SUITE_P(HeapLimit, ModelHeapLimit,
                         ::testing::Values(HeapCase{"corvane_q4_vtr_ami_tx", "FirHistory2e7", 20'000'000, 64,
                                                    "the FIR history", 3LL * 20'000'000 * 8},
                                           HeapCase{"corvane_q4_vtr_ami_tx", "FirHistory5e8", 500'000'000, 64,
                                                    "the FIR history", 3LL * 500'000'000 * 8},
                                           HeapCase{"corvane_q4_vtr_ami_tx", "FirHistoryLargest",
                                                    kMaxTxSamplesPerBit, 64, "the FIR history",
                                                    3LL * kMaxTxSamplesPerBit * 8},
                                           HeapCase{"corvane_q4_vtr_ami_tx", "StepArray", 6'000'000,
                                                    8'000'000, "the step array", 2LL * 8'000'000 * 8},
                                           HeapCase{"corvane_q4_vtr_ami_tx", "Fits", 32, 4096, nullptr, 0},
                                           HeapCase{"corvane_ami_rx", "PulseResponse", 32, 40'000'000,
                                                    "the pulse response", 320'000'000},
                                           HeapCase{"corvane_ami_rx", "Fits", 32, 4096, nullptr, 0}),
                         [](const ::testing::TestParamInfo<HeapCase>& param_info) {
                           return std::string(Model_Row(param_info.param.model).label) + "_" +
                                  param_info.param.label;
                         });

std::string Shortfall_Text(int result, AllocShortfall s) {
  char line[256];
  return std::to_string(result) + " " + Format_Shortfall(line, sizeof line, "Test", s);
}

// The blocks a receiver model builds fail softly in the same way: 0, the
// block named with its size, and a record that its release routine takes.
TEST(HeapLimit, BlockConstructorsFailSoftlyUnderTheCap) {
  if (!CORVANE_HEAP_LIMIT_TESTS) GTEST_SKIP() << "address-space cap does not work under the sanitizers";
  constexpr int kHuge = 100'000'000;  // doubles: 800 MB, beyond the cap
  EXPECT_EQ(Run_In_Capped_Child([] {
              const double taps[3] = {0.1, 0.8, 0.1};
              FirFilter fir;
              AllocShortfall s{nullptr, 0};
              const int r = Try_New_FirFilter(kHuge / 3, 3, -1, taps, &fir, &s);
              Free_FirFilter(fir);
              return Shortfall_Text(r, s);
            }),
            "0 **Error** Test: no storage for the FIR history (" + std::to_string(8LL * (kHuge / 3) * 3) +
                " bytes).\n");
  EXPECT_EQ(Run_In_Capped_Child([] {
              char message[256] = "";
              ClockRecovery cdr;
              AllocShortfall s{nullptr, 0};
              const int r =
                  Try_New_ClockRecovery("adapt", 0.01, 8, 0.0, kHuge, 32, 0.0, 0.0, message, 256, &cdr, &s);
              Free_ClockRecovery(cdr);
              return Shortfall_Text(r, s);
            }),
            "0 **Error** Test: no storage for the clock recovery decision history (" +
                std::to_string(8LL * kHuge) + " bytes).\n");
  EXPECT_EQ(Run_In_Capped_Child([] {
              char message[256] = "";
              DfeFilter dfe;
              AllocShortfall s{nullptr, 0};
              const int r = Try_New_DfeFilter(kHuge, nullptr, 32, -1.0, 1.0, 1e-3, "fixed", 0.0, message, 256,
                                              &dfe, &s);
              Free_DfeFilter(dfe);
              return Shortfall_Text(r, s);
            }),
            "0 **Error** Test: no storage for the DFE taps (" + std::to_string(8LL * kHuge) + " bytes).\n");
}

}  // namespace
}  // namespace corvane::testing
