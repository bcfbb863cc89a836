// A plotting script run in a child process and waited for: the script at a
// path, the interpreter AMISIM_PYTHON names, or Debian's /usr/bin/python3
// (the one python3-matplotlib installs into), or python3 on the PATH.
#ifndef CORVANE_HOST_REPORTS_PLOT_PROCESS_H
#define CORVANE_HOST_REPORTS_PLOT_PROCESS_H

#include <string>
#include <vector>

namespace corvane::amisim {

// Runs `python script args...`; returns the reason when it could not draw
// (no script there, no interpreter, the script failed), empty on success.
std::string Run_Plot_Script(const std::string& script, const std::vector<std::string>& args);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_REPORTS_PLOT_PROCESS_H
