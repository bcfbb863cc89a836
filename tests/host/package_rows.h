// What each model's package holds, a row per model, for the package tests:
// the files' stem, the .ibs buffer around the model and the reserved values
// of its .ami file.
#ifndef CORVANE_TESTS_HOST_PACKAGE_ROWS_H
#define CORVANE_TESTS_HOST_PACKAGE_ROWS_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::amisim {

// What one model's package holds.
struct PackageRow {
  const char* label;                   // the test names' part
  const char* name;                    // the files' stem and the root branch's name
  const char* model_type;              // the .ibs [Model]'s Model_type
  std::vector<const char*> keywords;   // IBIS keywords beyond those of every package
  std::vector<const char*> ibs_texts;  // texts the .ibs file holds besides its keywords
  const char* max_aggressors;          // Max_Init_Aggressors
  int ignore_bits_above;               // Ignore_Bits is more than this
  std::size_t line_length;             // the .ibs lines' longest [characters]
  // An In parameter whose default the model resolves to another value in its
  // output string (null: none), and that value.
  const char* resolved_name;
  const char* resolved_value;

  std::string File(const char* suffix) const { return std::string(CORVANE_BINARY_DIR) + "/" + name + suffix; }
};

inline void PrintTo(const PackageRow& row, std::ostream* os) { *os << row.label; }

inline const std::vector<PackageRow>& Package_Rows() {
  static const std::vector<PackageRow> rows{
      {"Tx",
       "corvane_q4_vtr_ami_tx",
       "Output",
       {"pulldown", "pullup", "ramp"},
       {},
       "0",
       0,
       120,
       nullptr,
       nullptr},
      // CTLE_FREQ's 0 (auto) is half the bit rate of 10 Gb/s.
      {"Rx", "corvane_ami_rx", "Input", {"gnd_clamp"}, {"Vinl", "Vinh"}, "8", 1000, 80, "CTLE_FREQ", "5e+09"},
  };
  return rows;
}

// The row of a package by its stem (the first row when none matches).
inline const PackageRow& Package_Row(const std::string& name) {
  for (const PackageRow& row : Package_Rows()) {
    if (name == row.name) return row;
  }
  return Package_Rows()[0];
}

}  // namespace corvane::amisim

#endif  // CORVANE_TESTS_HOST_PACKAGE_ROWS_H
