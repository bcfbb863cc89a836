// The optimiser's heat map, drawn by the plotting script
// (host/reports/plot_amisim.py heatmap ...) in a child process: the script
// AMISIM_PLOT_SCRIPT names, or the one beside the sources; the interpreter
// AMISIM_PYTHON names, or Debian's /usr/bin/python3.
#ifndef CORVANE_HOST_SWEEP_HEAT_MAP_H
#define CORVANE_HOST_SWEEP_HEAT_MAP_H

#include <string>
#include <vector>

namespace corvane::amisim {

// Runs the script's heatmap command with script_args; returns the reason
// when it could not draw (empty on success).
std::string Draw_Heat_Map(const std::vector<std::string>& script_args);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_SWEEP_HEAT_MAP_H
