// Files and command output as text, for tests that read what a program wrote.
#ifndef CORVANE_TESTS_COMMON_TEXT_FILES_H
#define CORVANE_TESTS_COMMON_TEXT_FILES_H

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing_util {

// The whole file; empty when it cannot be read.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text's lines, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Standard output of a shell command.
inline std::string CommandOutput(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace corvane::testing_util

#endif  // CORVANE_TESTS_COMMON_TEXT_FILES_H
