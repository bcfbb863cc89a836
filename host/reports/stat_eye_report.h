// The statistical eye at a BER in amisim's output: its files, its summary
// rows and its lines of the printed summary (voltages in mV, times in ps,
// phases in UI from the statistical window's centre).
//
// Files written into the output folder:
//   bathtub.csv              phase_ui, ber
//   ber_contour.csv          phase_ui, threshold_mV, log10_ber, log10_density
//                            (log10 of 1e-300 where the value is 0)
//   bathtub_time_domain.csv  phase_ui, errors, bits, ber   (with the time domain)
// and appended to summary.csv (quantity, channel, channel_tx, unit; the
// channel column empty): eye height at BER [mV], eye width at BER [ps],
// COM [dB], BER target, best phase at BER [UI], interference amplitude at BER
// [mV], BER at the best phase (statistical, and time domain when run).
#ifndef CORVANE_HOST_REPORTS_STAT_EYE_REPORT_H
#define CORVANE_HOST_REPORTS_STAT_EYE_REPORT_H

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/analysis/simulation.h"
#include "host/analysis/statistical_eye.h"
#include "host/reports/output_files.h"

namespace corvane::amisim {

// The files' names for OutputFolder::Claim, made before anything of the run
// is written; with or without the time domain.
std::vector<std::string> Stat_Eye_File_Names(bool time_domain);

// Writes the files (each whole, through AtomicFile) and summary.csv again
// with the rows added (summary.csv must be written and claimed already);
// appends the paths written to written. Throws OutputError.
// PREFIXbathtub.csv and PREFIXber_contour.csv alone ("rx_" for the
// receiver's statistical eye); appends the paths written. Throws OutputError.
void Write_Bathtub_And_Contour(const OutputFolder& folder, const std::string& prefix, const StatEyeResult& r,
                               std::vector<std::string>& written);

void Write_Stat_Eye_Files(const std::string& dir, const StatEyeResult& r, const LinkSetup& setup,
                          const std::optional<TimeDomainResult>& td, std::vector<std::string>& written);

void Print_Stat_Eye_Summary(std::FILE* out, const StatEyeResult& r, const LinkSetup& setup,
                            const std::optional<TimeDomainResult>& td);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_REPORTS_STAT_EYE_REPORT_H
