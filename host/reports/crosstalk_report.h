// The crosstalk part of amisim's report: each aggressor's peak-to-peak at
// the victim's sampling phase on standard output, and crosstalk.csv with the
// aggressors' pulse responses through their transmitters (time_ps, then one
// column per aggressor in mV, on the victim's grid), the input that the
// statistical eye takes.
#ifndef CORVANE_HOST_REPORTS_CROSSTALK_REPORT_H
#define CORVANE_HOST_REPORTS_CROSSTALK_REPORT_H

#include <cstdio>
#include <string>

#include "host/analysis/simulation.h"

namespace corvane::amisim {

// Nothing when the simulation has no aggressors. The peak-distortion eye
// height with crosstalk is the victim's less the sum of the peak-to-peaks.
void Print_Crosstalk(std::FILE* out, const LinkSimulation& sim);

// Writes dir/crosstalk.csv and returns its path; empty (nothing written)
// without aggressors. Throws std::runtime_error when it cannot be written.
std::string Write_Crosstalk_Csv(const std::string& dir, const LinkSimulation& sim);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_REPORTS_CROSSTALK_REPORT_H
