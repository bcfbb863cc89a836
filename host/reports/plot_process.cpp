#include "host/reports/plot_process.h"

#if defined(_WIN32)
#include <process.h>  // _spawnvp
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#if !defined(_WIN32)
extern char** environ;
#endif

namespace corvane::amisim {

std::string Run_Plot_Script(const std::string& script, const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  if (!fs::exists(script)) return "no plotting script at " + script;
  const char* env_python = std::getenv("AMISIM_PYTHON");
  const std::string python = env_python != nullptr            ? env_python
                             : fs::exists("/usr/bin/python3") ? "/usr/bin/python3"
                                                              : "python3";
  std::vector<std::string> words = {python, script};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
#if defined(_WIN32)
  const intptr_t code = _spawnvp(_P_WAIT, python.c_str(), argv.data());
  if (code < 0) return "cannot start " + python;
  if (code != 0) return "the plotting script failed (is python3-matplotlib installed?)";
  return "";
#else
  pid_t pid = 0;
  if (posix_spawnp(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return "cannot start " + python;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "lost the plotting script";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the plotting script failed (is python3-matplotlib installed?)";
  return "";
#endif
}

}  // namespace corvane::amisim
