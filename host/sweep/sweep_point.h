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
// With a receiver (SweepContext::rx_library) every metric is that of the
// receiver's output: its AMI_Init gets the transmitter's returned impulse
// response and the crosstalk paths through their transmitters as aggressor
// columns; cursors and the peak-distortion eye are of its returned column,
// the statistical eye of that and its returned aggressor columns; the time
// domain runs the channel's output through its AMI_GetWave and folds the eye
// on its clock times (receiver_flow.h), and two more columns follow:
//   bits_td            decisions compared with the bits sent (0: the
//                      decisions follow no lag of the bits, e.g. no lock)
//   errors_td          bit errors among them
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
  // The receiver after the channel, or none (null library): one instance
  // per point at rx_base_sets (--rx-set, checked) with the point's receiver
  // settings on top.
  const AmiLibrary* rx_library = nullptr;
  const AmiDefinition* rx_definition = nullptr;
  std::vector<std::pair<std::string, std::string>> rx_base_sets;
  long block_samples = 1024;  // receiver's AMI_GetWave block [samples]
  // The values the host supplies in AMI_parameters_in (DLL_Path, DLL_ID,
  // Model_Name, ...), as in a single run.
  std::vector<std::pair<std::string, std::string>> supplied;
  std::vector<std::pair<std::string, std::string>> rx_supplied;
  // BER target, noise and jitter of the statistical eye and of the time
  // domain as the command line gives them. Each point adds what its models
  // declare (model_impairments.h: the .ami's values at the point's settings,
  // and what their AMI_Init returns for Out parameters) as a single run
  // does; modulation_given keeps the command line's modulation over theirs.
  StatEyeOptions stat_eye;
  bool modulation_given = false;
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
  long bits_td = 0;             // with time domain and a receiver
  long errors_td = 0;
};

// Runs one point: sets are the point's (name, value) settings on top of the
// context's (already checked), rx_sets the receiver's (names without the
// prefix), link the index of its channel. Throws AmiModelFailure when a
// model refuses or gives non-finite samples (the receiver's text starting
// "receiver: "), std::runtime_error when the time-domain run is too short
// to count a bit or a model's returned value is no number where one is needed.
PointMetrics Evaluate_Point(const SweepContext& context,
                            const std::vector<std::pair<std::string, std::string>>& sets, std::size_t link,
                            const std::vector<std::pair<std::string, std::string>>& rx_sets = {});

// The metric column names, in row order, for a sweep with or without time
// domain and receiver.
std::vector<std::string> Metric_Columns(bool time_domain, bool receiver = false);

// The metrics as they appear in a row: mV and ps with 6 decimals, counts as
// whole numbers, in the order of Metric_Columns, comma-separated without a
// leading comma.
std::string Metric_Text(const PointMetrics& m, bool time_domain, bool receiver = false);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_SWEEP_SWEEP_POINT_H
