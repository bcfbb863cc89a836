// amisim's own command: a single link run from its command line to the
// printed summary and the files, and the manual page that --help prints.
// Exit status 0 on success, 1 when the model itself fails (AmiModelFailure),
// 2 for a bad command line or input (files, values, the output folder);
// every refusal is one line on err, escaped and bounded.
#ifndef CORVANE_HOST_CLI_AMISIM_COMMAND_H
#define CORVANE_HOST_CLI_AMISIM_COMMAND_H

#include <cstdio>

namespace corvane::amisim {

// argv[0] is the program's name. Returns the exit status.
int Amisim_Main(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

const char* Help_Text();

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_CLI_AMISIM_COMMAND_H
