// What `amisim check` hands the user: one line per check on standard output,
// and in the output folder
//   check.csv  id, family, verdict, seconds, reason, title (one row per check)
//   check.md   the model, the verdict counts and a table of the checks
#ifndef CORVANE_TOOLS_AMISIM_CHECK_REPORT_H
#define CORVANE_TOOLS_AMISIM_CHECK_REPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "host/check/check_runner.h"

namespace corvane::amisim {

// Facts about the model that head the report.
struct CheckHeading {
  std::string model;    // root name, or the .ami path when it does not read
  std::string library;  // path
  std::string ami_file;
  std::string ibs_file;  // may be empty
  std::string kind;      // "Tx" or "Rx" and how that was decided
  std::string params_in;
};

// "PASS  id  reason", the verdict and id padded to columns.
void Print_Check_Line(std::FILE* out, const CheckResult& r);

// Counts of PASS, FAIL and SKIP, e.g. "21 passed, 1 failed, 0 skipped".
std::string Count_Line(const std::vector<CheckResult>& results);

// Writes check.csv and check.md into dir (created when missing); returns the
// paths. Throws std::runtime_error when a file cannot be written.
std::vector<std::string> Write_Check_Files(const std::string& dir, const CheckHeading& heading,
                                           const std::vector<CheckResult>& results, double seconds);

// Text as one CSV field: quoted, inner quotes doubled.
std::string Csv_Field(const std::string& text);

}  // namespace corvane::amisim

#endif  // CORVANE_TOOLS_AMISIM_CHECK_REPORT_H
