// `amisim optimise`: a sweep over the transmitter's pre- and post-cursor
// settings (and any --vary axes), then the best point, the runner-up and a
// heat map of the metric. Exit status as amisim sweep.
#ifndef CORVANE_HOST_SWEEP_OPTIMISE_COMMAND_H
#define CORVANE_HOST_SWEEP_OPTIMISE_COMMAND_H

#include <cstdio>
#include <string>
#include <vector>

#include "host/sweep/sweep_options.h"
#include "host/sweep/sweep_plan.h"

namespace corvane::amisim {

// argv[0] is the command's name. Returns the exit status.
int Optimise_Main(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// Prints the best point and the runner-up of plan's sweep.csv by args.metric
// and draws the heat map over the pre- and post-cursor axes (a note on err
// when it cannot), adding its picture to files. Throws RunError when
// sweep.csv has no value of the metric.
void Report_Optimum(const SweepArgs& args, const SweepPlan& plan, std::FILE* out, std::FILE* err,
                    std::vector<std::string>& files);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_SWEEP_OPTIMISE_COMMAND_H
