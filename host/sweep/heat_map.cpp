#include "host/sweep/heat_map.h"

#include <cstdlib>

#include "host/reports/plot_process.h"

namespace corvane::amisim {

std::string Draw_Heat_Map(const std::vector<std::string>& script_args) {
  const char* env_script = std::getenv("AMISIM_PLOT_SCRIPT");
  const std::string script = env_script != nullptr ? env_script : AMISIM_PLOT_SCRIPT;
  std::vector<std::string> args = {"heatmap"};
  args.insert(args.end(), script_args.begin(), script_args.end());
  return Run_Plot_Script(script, args);
}

}  // namespace corvane::amisim
