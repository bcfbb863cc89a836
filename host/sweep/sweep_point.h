// One point of a sweep: a model instance at the point's settings on the
// point's channel, its statistical flow (and a time-domain run when asked),
// and the metrics of its row in sweep.csv.
//
// Metrics (data of +-0.5 per bit, pulse of height 1 as in the single run):
//   main_cursor_mV     p[k0] of the link pulse
//   isi_mV             pre- plus post-cursor ISI, sum of |c_m|, m != 0
//   eye_height_pd_mV   peak-distortion eye height at the best phase (negative: closed)
//   eye_width_pd_ps    peak-distortion eye width
//   eye_height_ber_mV  statistical eye height at the target BER (Analyse_Statistical_Eye
//                      of the link pulse and the aggressors' pulses, the context's options)
//   eye_width_ber_ps   statistical eye width at the target BER
//   com_dB             COM-style margin at the target BER
//   eye_height_td_mV   measured eye height of the time-domain run (with --time-domain)
//   eye_width_td_ps    measured eye width of the time-domain run
// All of them are computed in Evaluate_Point, and only there.
#ifndef CORVANE_HOST_SWEEP_SWEEP_POINT_H
#define CORVANE_HOST_SWEEP_SWEEP_POINT_H

#include <string>
#include <utility>
#include <vector>

#include "host/analysis/simulation.h"
#include "host/analysis/statistical_eye.h"
#include "host/models/ami_definition.h"
#include "host/models/ami_library.h"

namespace corvane::amisim {

// What every point shares; read-only while points run, so that any number of
// threads may evaluate points of one context at once.
struct SweepContext {
  const AmiLibrary* library = nullptr;
  const AmiDefinition* definition = nullptr;
  std::vector<std::pair<std::string, std::string>> base_sets;  // --set, checked
  // One per channel of the channel axis, or one. The aggressors (crosstalk
  // paths) drive their own instances at the point's settings with
  // aggressor_sets on top, as a single run at those settings does.
  std::vector<LinkSetup> links;
  std::vector<std::pair<std::string, std::string>> aggressor_sets;  // --aggressor-set, checked
  StatEyeOptions stat_eye;  // BER target, noise and jitter of the statistical eye
  bool time_domain = false;
  TimeDomainSpec time_domain_spec;  // without progress; workers 0: the points are the parallelism
};

struct PointMetrics {
  double main_cursor = 0.0;     // [V]
  double isi = 0.0;             // [V]
  double eye_height_pd = 0.0;   // [V]
  double eye_width_pd = 0.0;    // [s]
  double eye_height_ber = 0.0;  // [V]
  double eye_width_ber = 0.0;   // [s]
  double com_db = 0.0;          // [dB]
  double eye_height_td = 0.0;   // [V], with time domain
  double eye_width_td = 0.0;    // [s], with time domain
};

// Runs one point: sets are the point's (name, value) settings on top of the
// context's (already checked), link the index of its channel. Throws
// AmiModelFailure when the model refuses or gives non-finite samples, std::runtime_error when the time-domain
// run counts no bit.
PointMetrics Evaluate_Point(const SweepContext& context,
                            const std::vector<std::pair<std::string, std::string>>& sets, std::size_t link);

// The metric column names, in row order, for a sweep with or without time domain.
std::vector<std::string> Metric_Columns(bool time_domain);

// The metrics as they appear in a row: mV and ps with 6 decimals, in the
// order of Metric_Columns, comma-separated without a leading comma.
std::string Metric_Text(const PointMetrics& m, bool time_domain);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_SWEEP_SWEEP_POINT_H
