// `amisim sweep-merge -o OUT DIR...`: joins the shards of a sweep into one
// sweep.csv. Exit status 0 on success, 2 for a bad command line or shards
// that do not make one sweep (then nothing is written).
#ifndef CORVANE_HOST_SWEEP_SWEEP_MERGE_COMMAND_H
#define CORVANE_HOST_SWEEP_SWEEP_MERGE_COMMAND_H

#include <cstdio>

namespace corvane::amisim {

// argv[0] is the command's name. Returns the exit status.
int Sweep_Merge_Main(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_SWEEP_SWEEP_MERGE_COMMAND_H
