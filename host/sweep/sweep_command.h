// amisim's sweep commands: `amisim sweep`, `amisim optimise` and
// `amisim sweep-merge`, from their command lines to the files and the
// printed summary. Exit status 0 on success, 1 when the model itself fails
// (AmiModelFailure), 2 for a bad command line, file, value, grid, shard or
// output folder (then nothing is written).
#ifndef CORVANE_HOST_SWEEP_SWEEP_COMMAND_H
#define CORVANE_HOST_SWEEP_SWEEP_COMMAND_H

#include <cstdio>
#include <string>
#include <vector>

#include "host/link/link_options.h"
#include "host/sweep/sweep_grid.h"

namespace corvane::amisim {

enum class SweepMode { kSweep, kOptimise };

struct SweepArgs {
  Options base;                       // the single run's options (model, --set, link, -o)
  std::vector<std::string> vary;      // --vary specs, in order
  std::vector<std::string> channels;  // --vary-channel files, in order
  int threads = 0;                    // 0: every available core
  Shard shard;
  long time_domain_bits = 0;  // --time-domain BITS; 0: statistical flow only
  std::string metric = "com";
  std::string pre_name;   // optimise: the pre-cursor parameter (empty: found by name)
  std::string post_name;  // optimise: the post-cursor parameter
};

// argv[0] is the command's name ("sweep" or "optimise"). Throws UsageError.
SweepArgs Parse_Sweep_Command_Line(SweepMode mode, int argc, const char* const* argv);

// The command's whole run; argv[0] is the command's name. Returns the exit status.
int Sweep_Main(SweepMode mode, int argc, const char* const* argv, std::FILE* out, std::FILE* err);
int Sweep_Merge_Main(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

const char* Sweep_Help_Text();
const char* Optimise_Help_Text();
const char* Sweep_Merge_Help_Text();

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_SWEEP_SWEEP_COMMAND_H
