// amisim: stand-in channel simulator for IBIS-AMI transmitter models.
// Exit status 0 on success, 1 when the run is refused, 2 on a bad command line
// or a bad channel file;
// every refusal is one line on standard error. "amisim check ..." runs the
// model check instead (host/check/check_command.h).
#include <cstdio>
#include <exception>
#include <string_view>

#include "host/channels/touchstone_reader.h"
#if !defined(_WIN32)
#include "host/check/check_command.h"
#endif
#include "host/cli/amisim_run.h"
#include "host/cli/command_line.h"

int main(int argc, char** argv) {
  using namespace corvane::amisim;
  if (argc > 1 && std::string_view(argv[1]) == "check") {
#if defined(_WIN32)
    std::fputs("amisim check: not in this build (its checks run in forked child processes, POSIX only)\n",
               stderr);
    return 2;
#else
    return Check_Main(argc - 1, argv + 1, stdout, stderr);
#endif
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
  try {
    Run_Amisim(options, stdout, stderr);
  } catch (const TouchstoneError& e) {  // bad input, not a failure of the model
    std::fflush(stdout);
    std::fprintf(stderr, "amisim: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "amisim: %s\n", e.what());
    return 1;
  }
  return 0;
}
