// What amisim hands the user: the summary table on standard output and the
// CSV files (times in ps, voltages in mV, impulse responses in V/s).
//
// Files written into the output folder:
//   impulse.csv    time_ps, channel_V_per_s, channel_tx_V_per_s
//   pulse.csv      time_ps, channel_mV, channel_tx_mV
//   waveform.csv   time_ps, tx_mV, rx_mV          (time-domain excerpt)
//   eye.csv        matrix: first row "mV\ps" then the column times; each
//                  further row a voltage then the counts of that row
//   eye_opening.csv time_ps, statistical_mV, time_domain_mV (vertical opening per phase)
//   summary.csv    quantity, value, unit
//   parameters.csv model, parameters_in (the transmitter's AMI_parameters_in)
#ifndef CORVANE_HOST_REPORTS_REPORT_H
#define CORVANE_HOST_REPORTS_REPORT_H

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/analysis/simulation.h"

namespace corvane::amisim {

// Facts about the run that the summary names.
struct RunInfo {
  std::string model_name;  // root name of the .ami file
  std::string library;     // path of the shared library
  std::string ami_file;
  std::string ami_version;
  bool get_wave_exists = false;
  bool init_returns_impulse = false;
  long ignore_bits_declared = 0;
  std::string channel;  // one-line description of the channel
  int prbs_order = 0;
  long bits = 0;
};

// One line per quantity: (name, value, unit); the same list feeds the table
// and summary.csv. Values are in mV, ps and UI.
struct SummaryRow {
  std::string quantity;
  double channel = 0.0;
  double link = 0.0;
  bool has_channel = true;
  std::string unit;
};
std::vector<SummaryRow> Summary_Rows(const LinkSimulation& sim, const std::optional<TimeDomainResult>& td);

// The names Write_Csv_Files (and Write_Crosstalk_Csv) write, for a claim of
// the whole run's files before anything is written.
std::vector<std::string> Report_File_Names(bool time_domain, bool crosstalk);

// Writes the CSV files into dir (created when missing). Returns the paths
// written; throws std::runtime_error when a file cannot be written.
std::vector<std::string> Write_Csv_Files(const std::string& dir, const LinkSimulation& sim,
                                         const std::optional<TimeDomainResult>& td);

// text as one CSV field: in double quotes, each quote doubled.
std::string Csv_Quoted(const std::string& text);

// The run's header: the model, its parameter strings and message, the
// channel and the bit rate; printed (and flushed) once AMI_Init has run,
// before the time domain's long work.
void Print_Header(std::FILE* out, const RunInfo& info, const LinkSimulation& sim);

// The rest: the time domain's line, the table of both flows and the files.
void Print_Results(std::FILE* out, const RunInfo& info, const LinkSimulation& sim,
                   const std::optional<TimeDomainResult>& td, const std::vector<std::string>& files);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_REPORTS_REPORT_H
