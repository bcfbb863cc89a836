// What `amisim com` writes: the summary on standard output, com.csv (one row
// per package case), com_report.txt (the result, every noise term, the
// chosen equalisation and the configuration in force), com_pulse.csv (the
// equalised pulse of the worst case), com_noise.csv (its combined
// distribution) and, through host/com/plot_com.py, com_pulse.png and
// com_noise.png.
//
// Units: amplitudes [mV], noise terms as their RMS [mV], times [UI]. com.csv
// lists taps space-separated within their column (tx_taps c(first) ..,
// rx_ffe_taps f(-pre) .., empty without a receiver FFE).
#ifndef CORVANE_HOST_COM_COM_REPORT_H
#define CORVANE_HOST_COM_COM_REPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "host/com/com_config.h"
#include "host/com/com_result.h"

namespace corvane::amisim::com {

struct ComRun {
  std::string thru;
  std::vector<std::string> fext, next;
  std::string transmitter;           // the model and its parameters; empty: the reference
  std::vector<std::string> skipped;  // spreadsheet entries that are no COM parameter
  double seconds = 0.0;
  int threads = 0;
};

// The summary lines.
void Print_Summary(const ComResult& r, const ComConfig& c, const ComRun& run, std::FILE* out);

// com.csv: header and one row per case.
std::string Com_Csv(const ComResult& r, const ComConfig& c);

// The whole report text.
std::string Com_Report_Text(const ComResult& r, const ComConfig& c, const ComRun& run);

// Writes every file into dir; the pictures when plot is set. Returns a note
// for the summary when the pictures could not be drawn (empty otherwise);
// throws OutputError when a file cannot be written.
std::string Write_Com_Files(const ComResult& r, const ComConfig& c, const ComRun& run, const std::string& dir,
                            bool plot);

}  // namespace corvane::amisim::com

#endif  // CORVANE_HOST_COM_COM_REPORT_H
