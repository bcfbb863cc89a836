// AMI_Init with too little address space for the instance's blocks, as a
// simulator with other models in it or a small memory limit sees it. Each
// case runs in a child process whose address space is capped (RLIMIT_AS) a
// little above what it already uses: the child must come back normally, with
// AMI_Init returning 0 and one line naming the block and its size, a valid
// handle that AMI_Close frees, and AMI_GetWave returning 0 without writing.
// Sizes run up to the largest samples per bit that AMI_Init accepts. The
// sanitizers' allocators need their own address space, so the cap is
// meaningless there and the test skips.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "blocks/clock_recovery.h"
#include "blocks/dfe_filter.h"
#include "blocks/fir_filter.h"
#include "corvane_ami.h"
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

constexpr long kHeadroom = 256L << 20;  // address space the child may take beyond what it holds [bytes]
constexpr double kSampleInterval = 1.0e-12;

struct Outcome {
  long init = -1;
  long get_wave = -1;
  long close = -1;
  bool wave_untouched = false;
  bool impulse_untouched = false;
  std::string message;
};

// The child's whole work, every object of it released before it ends, so
// that under memcheck the child's own leak check sees only what the model
// kept: the cap, AMI_Init, AMI_GetWave, the report, AMI_Close. 0 when the
// report was sent.
int Capped_Child(long samples_per_bit, long row_size, int out) {
  std::vector<double> impulse(static_cast<std::size_t>(row_size), 1.0e9);
  std::vector<double> wave(256, 0.5);
  double clocks[2] = {0.0, 0.0};
  long pages = 0;
  {
    std::ifstream statm("/proc/self/statm");
    statm >> pages;
  }
  const rlim_t cap = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + kHeadroom);
  const rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
  char* params_out = nullptr;
  char* msg = nullptr;
  void* handle = nullptr;
  const long init =
      AMI_Init(impulse.data(), row_size, 0, kSampleInterval,
               static_cast<double>(samples_per_bit) * kSampleInterval, nullptr, &params_out, &handle, &msg);
  const long get_wave = AMI_GetWave(wave.data(), static_cast<long>(wave.size()), clocks, nullptr, handle);
  bool wave_untouched = clocks[0] == 0.0;
  for (const double w : wave) wave_untouched = wave_untouched && w == 0.5;
  bool impulse_untouched = true;
  for (const double v : impulse) impulse_untouched = impulse_untouched && v == 1.0e9;
  char report[512];
  const int n = std::snprintf(report, sizeof report, "%ld %ld %d %d %s", init, get_wave, wave_untouched,
                              impulse_untouched, msg != nullptr ? msg : "(null)");
  const long closed = AMI_Close(handle);
  char tail[32];
  const int m = std::snprintf(tail, sizeof tail, "\n%ld", closed);
  const bool sent = write(out, report, static_cast<std::size_t>(n)) == n &&
                    write(out, tail, static_cast<std::size_t>(m)) == m;
  return sent ? 0 : 4;
}

// One instance in a capped child: samples_per_bit at 1 ps per sample,
// row_size samples of impulse response. The child reports over a pipe.
Outcome Run_Capped(long samples_per_bit, long row_size) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int status = Capped_Child(samples_per_bit, row_size, fds[1]);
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
  Outcome o;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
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

// The FIR's history of three bits cannot be had: 5e8 samples per bit is the
// case of a 64-sample impulse at 1 ps with a bit of 0.5 ms.
TEST(HeapLimit, BlocksThatCannotBeHadRefuseInitSoftly) {
  if (!CORVANE_HEAP_LIMIT_TESTS) GTEST_SKIP() << "address-space cap does not work under the sanitizers";
  struct Case {
    long samples_per_bit;
    long row_size;
    const char* block;
    long long bytes;
  };
  const Case cases[] = {
      {20'000'000, 64, "the FIR history", 3LL * 20'000'000 * 8},
      {500'000'000, 64, "the FIR history", 3LL * 500'000'000 * 8},
      {kMaxTxSamplesPerBit, 64, "the FIR history", 3LL * kMaxTxSamplesPerBit * 8},
      // Almost fits: the FIR is had, then the step array of 2 x row_size is not.
      {6'000'000, 8'000'000, "the step array", 2LL * 8'000'000 * 8},
  };
  for (const Case& c : cases) {
    const Outcome o = Run_Capped(c.samples_per_bit, c.row_size);
    const std::string expected = "**Error** AMI_Init: no storage for " + std::string(c.block) + " (" +
                                 std::to_string(c.bytes) + " bytes).\n";
    EXPECT_EQ(o.init, 0) << c.samples_per_bit;
    EXPECT_EQ(o.message, expected) << c.samples_per_bit;
    EXPECT_EQ(o.get_wave, 0) << c.samples_per_bit;
    EXPECT_TRUE(o.wave_untouched) << c.samples_per_bit;
    EXPECT_TRUE(o.impulse_untouched) << c.samples_per_bit;
    EXPECT_EQ(o.close, 1) << c.samples_per_bit;
  }
}

// Under the same cap an instance that fits runs as always.
TEST(HeapLimit, InstanceThatFitsRunsUnderTheSameCap) {
  if (!CORVANE_HEAP_LIMIT_TESTS) GTEST_SKIP() << "address-space cap does not work under the sanitizers";
  const Outcome o = Run_Capped(32, 4096);
  EXPECT_EQ(o.init, 1);
  EXPECT_EQ(o.message, "(null)");
  EXPECT_EQ(o.get_wave, 1);
  EXPECT_FALSE(o.wave_untouched);
  EXPECT_FALSE(o.impulse_untouched);
  EXPECT_EQ(o.close, 1);
}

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

long Resident_Bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// A bit of 5e7 samples asks for a FIR history of 1.2 GB: AMI_Init takes it
// but writes only what the step pass used, so the resident set grows by a
// small part of it, and the impulse response and first block are those of a
// cleared history (exact zeros: the main tap is a whole bit back). A suite
// of its own, outside the memcheck stage, whose calloc writes every byte.
TEST(LongBit, TouchesOnlyTheHistoryItUses) {
  if (!CORVANE_HEAP_LIMIT_TESTS) GTEST_SKIP() << "the sanitizers' allocators write what they hand out";
  std::vector<double> impulse(256, 1.0e9);
  std::vector<double> wave(4096, 0.5);
  double clocks[1] = {0.0};
  char* params_out = nullptr;
  char* msg = nullptr;
  void* handle = nullptr;
  const long before = Resident_Bytes();
  ASSERT_EQ(AMI_Init(impulse.data(), 256, 0, kSampleInterval, 5.0e7 * kSampleInterval, nullptr, &params_out,
                     &handle, &msg),
            1);
  EXPECT_LT(Resident_Bytes() - before, 64L << 20);
  EXPECT_EQ(AMI_GetWave(wave.data(), static_cast<long>(wave.size()), clocks, nullptr, handle), 1);
  EXPECT_EQ(AMI_Close(handle), 1);
  for (const double v : impulse) ASSERT_EQ(v, 0.0);
  for (const double w : wave) ASSERT_EQ(w, 0.0);
}

}  // namespace
}  // namespace corvane::testing
