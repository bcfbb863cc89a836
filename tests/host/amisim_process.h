// The built amisim run as a user runs it, from a shell, its standard output
// and error caught: for the front-ends' command tests.
#ifndef CORVANE_TESTS_HOST_AMISIM_PROCESS_H
#define CORVANE_TESTS_HOST_AMISIM_PROCESS_H

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/common/text_files.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim::testing {

struct Outcome {
  int status = -1;  // the exit status; -1 when amisim did not exit (a signal)
  std::string out;
  std::string err;
};

// amisim ARGS (already shell-quoted where needed), standard input empty.
inline Outcome Run_Amisim_Process(const std::string& args) {
  const std::string out = TempPath("stdout");
  const std::string err = TempPath("stderr");
  const std::string cmd = std::string(AMISIM_EXE) + " " + args + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(cmd.c_str());
  return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, corvane::testing_util::Slurp(out),
                 corvane::testing_util::Slurp(err)};
}

}  // namespace corvane::amisim::testing

#endif  // CORVANE_TESTS_HOST_AMISIM_PROCESS_H
