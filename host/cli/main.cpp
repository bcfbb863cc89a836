// amisim: stand-in channel simulator for IBIS-AMI transmitter models.
// Exit status 0 on success, 1 when the run is refused, 2 on a bad command line
// or a bad channel file;
// every refusal is one line on standard error.
#include <cstdio>
#include <exception>

#include "host/channels/touchstone_reader.h"
#include "host/cli/amisim_run.h"
#include "host/cli/command_line.h"

int main(int argc, char** argv) {
  using namespace corvane::amisim;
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
