// amisim's sweep commands, `amisim sweep` and (through Run_Sweep_Command)
// `amisim optimise`, from their command lines to the files and the printed
// summary. Exit status 0 on success, 1 when the model itself fails
// (AmiModelFailure), 2 for a bad command line, file, value, grid, shard or
// output folder (then nothing is written).
#ifndef CORVANE_HOST_SWEEP_SWEEP_COMMAND_H
#define CORVANE_HOST_SWEEP_SWEEP_COMMAND_H

#include <cstdio>
#include <string>
#include <vector>

#include "host/sweep/sweep_options.h"
#include "host/sweep/sweep_plan.h"

namespace corvane::amisim {

// A command of the sweep family: its mode, its manual page, and what it
// reports after the points have run (null: nothing more), adding the files
// it writes to files.
struct SweepCommand {
  SweepMode mode;
  const char* (*help)();
  void (*report)(const SweepArgs& args, const SweepPlan& plan, std::FILE* out, std::FILE* err,
                 std::vector<std::string>& files);
};

// The command's whole run; argv[0] is the command's name. Returns the exit status.
int Run_Sweep_Command(const SweepCommand& command, int argc, const char* const* argv, std::FILE* out,
                      std::FILE* err);

int Sweep_Main(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_SWEEP_SWEEP_COMMAND_H
