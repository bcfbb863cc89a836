// amisim: stand-in channel simulator for IBIS-AMI transmitter models.
// Exit status 0 on success, 1 when the model itself fails (AmiModelFailure),
// 2 for a bad command line or input (files, values, the output folder);
// every refusal is one line on standard error, escaped and bounded.
// "amisim check ..." runs the model check instead (host/check/check_command.h).
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

#if !defined(_WIN32)
#include "host/check/check_command.h"
#endif
#include "host/cli/amisim_run.h"
#include "host/cli/command_line.h"
#include "host/com/com_command.h"
#include "host/models/ami_library.h"
#include "host/models/text_input.h"
#include "host/sweep/sweep_command.h"

int main(int argc, char** argv) {
  using namespace corvane::amisim;
  if (argc > 1) {
    const std::string_view command = argv[1];
    if (command == "sweep") return Sweep_Main(SweepMode::kSweep, argc - 1, argv + 1, stdout, stderr);
    if (command == "optimise" || command == "optimize")
      return Sweep_Main(SweepMode::kOptimise, argc - 1, argv + 1, stdout, stderr);
    if (command == "com") return Com_Main(argc - 1, argv + 1, stdout, stderr);
    if (command == "sweep-merge") return Sweep_Merge_Main(argc - 1, argv + 1, stdout, stderr);
    if (command == "check") {
#if defined(_WIN32)
      std::fputs("amisim check: not in this build (its checks run in forked child processes, POSIX only)\n",
                 stderr);
      return 2;
#else
      return Check_Main(argc - 1, argv + 1, stdout, stderr);
#endif
    }
  }
  Options options;
  try {
    options = Parse_Command_Line(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "amisim: %s\n", e.what());
    return 2;
  }
  if (options.help) {
    std::fputs(Help_Text(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts("amisim " AMISIM_VERSION);
    return 0;
  }
  // One line whatever the reason holds: a model's message may carry line
  // feeds and control characters.
  auto refuse = [](const char* reason, int status) {
    std::fflush(stdout);
    std::fprintf(stderr, "amisim: %s\n", Escaped(reason, 4096).c_str());
    return status;
  };
  try {
    Run_Amisim(options, stdout, stderr);
  } catch (const AmiModelFailure& e) {
    return refuse(e.what(), 1);
  } catch (const std::bad_alloc&) {
    return refuse("out of memory", 2);
  } catch (const std::exception& e) {
    return refuse(e.what(), 2);
  }
  return 0;
}
