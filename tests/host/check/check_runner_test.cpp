// The child-process runner: a check's verdict comes back whole; a child that
// crashes, ends the process, hangs or throws fails the check with the signal,
// the status or the time limit, and its last lines of output.
#include "host/check/check_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace corvane::amisim {
namespace {

TEST(CheckRunner, VerdictAndReasonComeBackFromTheChild) {
  for (const Verdict v : {Verdict::kPass, Verdict::kFail, Verdict::kSkip}) {
    const CheckOutcome o = Run_In_Child(
        [v] {
          return CheckOutcome{v, "reason with\nlines | and bars"};
        },
        10.0);
    EXPECT_EQ(o.verdict, v);
    EXPECT_EQ(o.reason, "reason with\nlines | and bars");
  }
}

TEST(CheckRunner, ChildStateDoesNotReachTheParent) {
  int touched = 0;
  const CheckOutcome o = Run_In_Child(
      [&touched] {
        touched = 1;
        return Pass("");
      },
      10.0);
  EXPECT_EQ(o.verdict, Verdict::kPass);
  EXPECT_EQ(touched, 0);
}

// A sanitizer catches the crash and prints its report, which is then the
// last output.
#if defined(AMISIM_MODEL_SANITIZED)
constexpr const char* kCrashLast = "SUMMARY: AddressSanitizer: SEGV";
#else
constexpr const char* kCrashLast = "last output: first step | calling AMI_Init";
#endif

struct Misfortune {
  const char* what;
  CheckOutcome (*body)();
  double limit;
  const char* reason;  // at the start of the reason
  const char* last;    // in the reason: the last output
};

class CheckRunnerMisfortune : public ::testing::TestWithParam<Misfortune> {};

TEST_P(CheckRunnerMisfortune, FailsWithTheCauseAndTheLastOutput) {
  const Misfortune& c = GetParam();
  const auto started = std::chrono::steady_clock::now();
  const CheckOutcome o = Run_In_Child(c.body, c.limit);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(o.verdict, Verdict::kFail) << c.what;
  EXPECT_EQ(o.reason.rfind(c.reason, 0), 0u) << c.what << ": " << o.reason;
  EXPECT_NE(o.reason.find(c.last), std::string::npos) << c.what << ": " << o.reason;
  EXPECT_LT(seconds, c.limit + 5.0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Children, CheckRunnerMisfortune,
    ::testing::Values(
        Misfortune{"crash",
                   [] {
                     Check_Step("first step");
                     Check_Step("calling AMI_Init");
                     raise(SIGSEGV);
                     return Pass("unreachable");
                   },
                   10.0, "the process was killed by signal", kCrashLast},
        Misfortune{"exit",
                   []() -> CheckOutcome {
                     Check_Step("the model calls exit");
                     _exit(3);
                   },
                   10.0, "the process ended with exit status 3 before the check finished",
                   "last output: the model calls exit"},
        Misfortune{"hang",
                   []() -> CheckOutcome {
                     Check_Step("AMI_GetWave of 1024 samples");
                     for (;;) pause();
                   },
                   0.5, "no result within the time limit of 0.5 s",
                   "last output: AMI_GetWave of 1024 samples"},
        Misfortune{"closes its pipes and hangs",
                   []() -> CheckOutcome {
                     Check_Step("closing every file");
                     for (int fd = 0; fd < 1024; ++fd) close(fd);
                     for (;;) pause();
                   },
                   0.5, "no result within the time limit of 0.5 s", "last output: closing every file"},
        Misfortune{"throw", []() -> CheckOutcome { throw std::runtime_error("no such file"); }, 10.0,
                   "the check stopped: no such file", ""},
        Misfortune{"model prints",
                   [] {
                     std::fprintf(stderr, "model noise on stderr\n");
                     std::fflush(stderr);
                     raise(SIGKILL);
                     return Pass("unreachable");
                   },
                   10.0, "the process was killed by signal 9",
                   "last output: the model printed: model noise on stderr"},
        Misfortune{"model prints after a step",
                   [] {
                     Check_Step("calling AMI_Init");
                     std::fprintf(stderr, "Assertion `taps > 0' failed.\n");
                     std::fflush(stderr);
                     raise(SIGKILL);
                     return Pass("unreachable");
                   },
                   10.0, "the process was killed by signal 9",
                   "last output: calling AMI_Init | the model printed: Assertion `taps > 0' failed."}),
    [](const ::testing::TestParamInfo<Misfortune>& p) {
      std::string name = p.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace corvane::amisim
