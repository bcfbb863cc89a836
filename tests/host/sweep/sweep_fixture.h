// amisim's sweep commands run as a user runs them: the built transmitter
// model, a fresh folder per run, the exit status and both output streams.
#ifndef CORVANE_TESTS_HOST_SWEEP_SWEEP_FIXTURE_H
#define CORVANE_TESTS_HOST_SWEEP_SWEEP_FIXTURE_H

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/text_files.h"
#include "tests/host/amisim_process.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim::sweep_testing {

namespace fs = std::filesystem;
using corvane::testing_util::Lines;
using corvane::testing_util::Slurp;
using testing::TempFile;
using testing::TempPath;

inline const std::string kIbs = std::string(CORVANE_BINARY_DIR) + "/corvane_q4_vtr_ami_tx.ibs";
inline const std::string kRxIbs = std::string(CORVANE_BINARY_DIR) + "/corvane_ami_rx.ibs";

using testing::Outcome;

inline std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::istringstream in(row);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  return cells;
}

inline Outcome Amisim(const std::string& args) { return testing::Run_Amisim_Process(args); }

// A fresh folder for one run.
inline std::string Folder(const std::string& stem) {
  const std::string dir = TempPath(stem);
  fs::remove_all(dir);
  return dir;
}

// A single run's summary.csv as (quantity, channel+Tx value): rows
// "quantity",channel,channel_tx,unit.
inline double Summary_Value(const std::string& dir, const std::string& quantity) {
  for (const std::string& line : Lines(Slurp(dir + "/summary.csv"))) {
    const std::size_t close = line.find('"', 1);
    if (line.empty() || line[0] != '"' || close == std::string::npos) continue;
    const std::vector<std::string> c = Cells(line.substr(close + 2));
    if (c.size() == 3 && line.substr(1, close - 1) == quantity) return std::atof(c[1].c_str());
  }
  ADD_FAILURE() << dir << "/summary.csv has no " << quantity;
  return 0.0;
}

}  // namespace corvane::amisim::sweep_testing

#endif  // CORVANE_TESTS_HOST_SWEEP_SWEEP_FIXTURE_H
