// Running one check in a child process, so that a model which crashes,
// ends the process or hangs fails that check only.
//
// The child (fork, its own process group) has its standard output and error
// on a pipe the parent reads; the check's verdict comes back on a second
// pipe as one byte (P, F or S) and the reason. The parent waits for both
// pipes to close, at most time_limit seconds, then kills the group. A child
// that gives no verdict fails the check with the signal that ended it, its
// exit status or the time limit, and the last lines it printed (the checks
// print each step before they take it, so the last line names the call that
// went wrong).
#ifndef CORVANE_TOOLS_AMISIM_CHECK_RUNNER_H
#define CORVANE_TOOLS_AMISIM_CHECK_RUNNER_H

#include <functional>
#include <string>

#include "host/check/check_model.h"

namespace corvane::amisim {

// kWarn: the model works, but does something a model maker should know of
// (counted apart; it does not fail the check).
enum class Verdict { kPass, kFail, kSkip, kWarn };

struct CheckOutcome {
  Verdict verdict = Verdict::kFail;
  std::string reason;
};
inline CheckOutcome Pass(std::string reason) { return {Verdict::kPass, std::move(reason)}; }
inline CheckOutcome Fail(std::string reason) { return {Verdict::kFail, std::move(reason)}; }
inline CheckOutcome Skip(std::string reason) { return {Verdict::kSkip, std::move(reason)}; }
inline CheckOutcome Warn(std::string reason) { return {Verdict::kWarn, std::move(reason)}; }

const char* Verdict_Name(Verdict v);  // "PASS", "FAIL", "SKIP", "WARN"

// What a check needs before it can run; the runner skips it otherwise.
enum CheckNeeds : unsigned {
  kNeedsNothing = 0,
  kNeedsDefinition = 1u << 0,  // the .ami file read
  kNeedsExports = 1u << 1,     // AMI_Init and AMI_Close exported (implies the definition)
  kNeedsInit = 1u << 2,        // and AMI_Init returned 1 on the defaults in the probe
  kNeedsGetWave = 1u << 3,     // and GetWave_Exists True with AMI_GetWave exported
};

struct CheckSpec {
  const char* id;      // short name, unique: "close_frees"
  const char* family;  // "files", "contract", "flows", "settings", "odd calls"
  const char* title;   // what is checked, one line
  unsigned needs;
  CheckOutcome (*run)(const CheckTarget& target);
};

struct CheckResult {
  std::string id;
  std::string family;
  std::string title;
  Verdict verdict = Verdict::kFail;
  std::string reason;
  double seconds = 0.0;
};

// Runs body in a child process as described above (time_limit [s]).
CheckOutcome Run_In_Child(const std::function<CheckOutcome()>& body, double time_limit);

// The check, or its SKIP when the target lacks what it needs.
CheckResult Run_Check(const CheckSpec& spec, const CheckTarget& target, double time_limit);

// Prints one step of a check to standard output and flushes it (in the child,
// the parent keeps the last lines for the report, where lines that are not
// steps are labelled as the model's own).
void Check_Step(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace corvane::amisim

#endif  // CORVANE_TOOLS_AMISIM_CHECK_RUNNER_H
