// The receiver's AMI_Init with too little address space for its blocks, in a
// child process whose address space is capped (RLIMIT_AS) a little above what
// it already holds, as in tests/reliability/heap_limit_test.cpp: the child
// comes back normally, AMI_Init returns 0 with one line naming the block and
// its size, the impulse matrix is untouched, GetWave refuses, Close frees.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "rx/rx_model.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_RX_HEAP_LIMIT_TESTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_RX_HEAP_LIMIT_TESTS 0
#endif
#endif
#ifndef CORVANE_RX_HEAP_LIMIT_TESTS
#define CORVANE_RX_HEAP_LIMIT_TESTS 1
#endif

namespace corvane {
namespace {

constexpr long kHeadroom = 256L << 20;  // [bytes] the child may take beyond what it holds

// The child: cap, Init, GetWave, report "init get_wave untouched message", Close.
int Capped_Rx_Child(long row_size, int out) {
  std::vector<double> impulse(static_cast<std::size_t>(row_size), 1.0e9);
  std::vector<double> wave(256, 0.5);
  long pages = 0;
  {
    std::ifstream statm("/proc/self/statm");
    statm >> pages;
  }
  const rlim_t cap = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + kHeadroom);
  const rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
  RxModel* model = New_RxModel();
  if (model == nullptr) return 5;
  const int init = Init_RxModel(model, impulse.data(), row_size, 0, 3.125e-12, 100e-12, nullptr);
  double clocks[4] = {0.0, 0.0, 0.0, 0.0};
  const int get_wave = GetWave_RxModel(model, wave.data(), 256, clocks, nullptr);
  bool untouched = clocks[0] == 0.0;
  for (const double w : wave) untouched = untouched && w == 0.5;
  for (const double v : impulse) untouched = untouched && v == 1.0e9;
  char report[512];
  const int n = std::snprintf(report, sizeof report, "%d %d %d %s", init, get_wave, untouched ? 1 : 0,
                              model->message != nullptr ? model->message : "(null)");
  Free_RxModel(model);
  return write(out, report, static_cast<std::size_t>(n)) == n ? 0 : 4;
}

TEST(HeapLimit, RxPulseResponseThatCannotBeHadRefusesInitSoftly) {
  if (!CORVANE_RX_HEAP_LIMIT_TESTS) GTEST_SKIP() << "address-space cap does not work under the sanitizers";
  // 40 million rows: the impulse (320 MB) is had before the cap, the pulse
  // response of as many samples is not.
  const long rows = 40'000'000;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int status = Capped_Rx_Child(rows, fds[1]);
    close(fds[1]);
    _exit(status);
  }
  close(fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status << ": " << text;
  EXPECT_EQ(text, "0 0 1 **Error** AMI_Init: no storage for the pulse response (320000000 bytes).\n");
}

}  // namespace
}  // namespace corvane
