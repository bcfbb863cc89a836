// `amisim check`: the command line, the model's files read, the library
// probed, every check run in its own child process, the report printed and
// written.
//
// Exit status: 0 when no check failed (every check passed or does not
// apply), 1 when one or more failed, 2 on bad input to the command itself
// (a bad command line, a file missing or unreadable, no Executable line for
// the platform, a --set the .ami refuses, a library that cannot load), with
// one line on standard error.
#ifndef CORVANE_TOOLS_AMISIM_CHECK_COMMAND_H
#define CORVANE_TOOLS_AMISIM_CHECK_COMMAND_H

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/check/check_model.h"
#include "host/check/check_runner.h"

namespace corvane::amisim {

struct CheckOptions {
  std::string ibs_file;
  std::string library;
  std::string ami_file;
  std::string model_name;
  std::string platform = "Linux_gcc_64";
  std::vector<std::pair<std::string, std::string>> sets;
  std::string out_dir = "amisim_out";
  double time_limit = 60.0;  // per check [s]
  bool progress = true;      // on standard error, when it is a terminal
  bool help = false;
};

// Bad input to the command; the text is the one-line reason.
class CheckInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// argv[0] is "check". Throws CheckInputError.
CheckOptions Parse_Check_Command_Line(int argc, const char* const* argv);

const char* Check_Help_Text();

// The target from the options: files found and read, the library probed in
// a child process (loading, entry points, AMI_Init on the defaults, whether
// AMI_GetWave writes clock times), the kind decided. Throws CheckInputError.
CheckTarget Prepare_Target(const CheckOptions& options);

// Every check, in report order.
std::vector<CheckSpec> All_Checks();

// The whole command; returns the exit status.
int Check_Main(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace corvane::amisim

#endif  // CORVANE_TOOLS_AMISIM_CHECK_COMMAND_H
