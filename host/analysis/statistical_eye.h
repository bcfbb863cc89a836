// The statistical eye of a link at a bit-error ratio: noise, jitter and
// crosstalk folded into the densities of the received value, and from them
// the BER at every (sampling phase, threshold), the bathtub, the eye height and
// width at a target BER and a COM-style margin.
//
// Stimulus: independent, equiprobable symbols. NRZ sends +-0.5, PAM4 sends
// {-0.5, -1/6, +1/6, +0.5} (the same swing), on the pulse response p(t) of a
// one-UI pulse of height 1 (samples_per_bit samples per UI, linear
// interpolation between samples, 0 outside the pulse).
//
// At sampling instant t (sent symbol a_0 decided there):
//   y = a_0 p(t) + sum_{k != 0} a_k p(t + kT)                      (victim ISI)
//     + sum_i sum_k b_ik x_i(t + s_i T + kT)                        (crosstalk)
//     + n,  n ~ N(0, noise_rms^2)                                    (noise)
// with x_i the aggressor pulses, s_i = aggressor_skew_ui (or, with
// aggressor_phase_any, s_i uniform over the UI: the aggressor's density is the
// average of its densities over the samples of one UI, independent of t).
// Transmitter jitter, JitterModel::edge (the default): each edge moves on its
// own, through the channel's memory (EdgeDensityBuilder, edge_jitter.h): Rj,
// Dj and a tabulated density drawn per edge, DCD moving rising edges by
// +dcd/2 and falling ones by -dcd/2, Sj one sinusoid over all edges averaged
// over its phase (8 .. 32 phases, about rj apart at the edges); crosstalk
// stays jitter-free. JitterModel::phase: the transmitter's jitter moves the
// sampling instant, the density at t being
//   f_t(y) = sum_tau J(tau) f_{t+tau}(y),
//   J = N(0, rj^2) * dual-Dirac(+-dj/2) * dual-Dirac(+-dcd/2) * arcsine(sj)
//       * table (its delays read as the waveform read earlier),
// so crosstalk at a fixed skew moves with it. The receiver's sampling-clock
// jitter (rx_*) moves the sampling instant in both models, mixed the same
// way; phase-any crosstalk and noise do not depend on t. Without transmitter
// jitter both models are the same computation.
//
// BER of an eye between levels a < b with threshold v:
//   BER(t, v) = 1/2 [P(y < v | b) + P(y > v | a)]
// not clamped: above 0.5 far outside the eye. NRZ has one eye (threshold 0),
// PAM4 three (nominal thresholds 0 and +-p(t_best)/3); the worst is reported.
// The contour grid takes, at each threshold, the eye whose band of nominal
// levels (at that phase) holds it.
//
// Eye height at BER: at a phase, the span of thresholds around the eye's
// lowest BER where BER <= target, each end interpolated in log10 BER between
// neighbouring voltage bins; for PAM4 the smallest of the three. The best
// phase maximises it, searched on the fine phase grid around the best sample.
// Eye width at BER: the span of phases around the best phase where the
// bathtub BER(t, threshold of the eye) <= target, each end interpolated in
// log10 BER between fine phases; for PAM4 the smallest of the three. When the
// eye is closed everywhere, the best phase is the bathtub's minimum and height
// and width are 0.
//
// COM-style margin (not the standard's reference receiver):
//   COM = 20 log10(A_s / A_ni),  A_s = p(t_best) / 2 (NRZ), p(t_best) / 6 (PAM4)
// with A_ni the amplitude of interference plus noise exceeded with the target
// probability: P(y - a p(t_best) < -A_ni | a) = ber_target (and the upper
// tail for a level with an eye above it), y's density at the best phase, the
// largest over the levels. The margin counts jitter: the mixed density holds the
// main cursor's movement. +inf when no probability lies a bin or more beyond
// any level; -inf when p(t_best) <= 0 (no signal).
//
// Grids (see voltage_density.h and jitter_mix.h): voltage bins of
// noise_rms / 20 (without noise, 1/2048 of the peak-distortion reach), but
// never more than 32768 bins to either side (coarser bins then; the noise is
// still the exact Gaussian at the bins' offsets, to 14 sigma); phases on a
// grid of step T / (spb m) with the pulse interpolated linearly, m chosen so
// the step is at most rj / 2.5 (rj of the transmitter and the receiver
// combined; at most 2048 phases per UI; without rj at most a tenth of dj,
// dcd and sj), the edge model's jitter offsets on the same grid; the deltas
// of the dual-Dirac pairs lie exactly in the sampled Gaussian (split linearly
// between neighbouring phases when rj is 0). The window of phases is one UI
// around the middle of the peak-distortion eye's open span (phase_origin);
// the contour grid has its sample phases, the bathtub its fine phases, and
// the best phase is refined on the fine grid around the best sample phase.
// The edge model builds densities only at the phases asked for: its bathtub
// is exact at the sample phases and where the refinement and the widths'
// crossings need it, and interpolated in log10 BER between sample phases
// elsewhere. The contour's thresholds
// cover every received value out to 14 sigma of noise, about 200 of them.
//
// Limits: samples_per_bit >= 2, bit_time > 0, the victim pulse non-empty and
// finite (all 0 or negative is allowed: the eye is closed), aggressor pulses
// any length, every option finite and >= 0 (the skew any finite value), Rj
// (rms), Dj and DCD (transmitter and receiver) at most half a UI, sj_frequency > 0
// where sj > 0, the jitter table's two vectors of one length with weights
// >= 0 summing to more than 0 (normalised here), 0 < ber_target < 0.5,
// levels 2 or 4.
// Throws std::invalid_argument otherwise. No state outside the call.
#ifndef CORVANE_HOST_ANALYSIS_STATISTICAL_EYE_H
#define CORVANE_HOST_ANALYSIS_STATISTICAL_EYE_H

#include <vector>

namespace corvane::amisim {

// How the transmitter's jitter enters: each edge moved on its own (edge), or
// the whole waveform moved per decision (phase, mixing the densities of
// neighbouring sampling phases).
enum class JitterModel { edge, phase };

struct StatEyeOptions {
  double ber_target = 1e-12;
  JitterModel jitter_model = JitterModel::edge;
  double noise_rms = 0;  // [V], at the receiver
  double rj_rms = 0;     // [s]
  double dj_pp = 0;      // [s], dual-Dirac peak to peak
  double dcd = 0;        // [s], a second dual-Dirac pair at +-dcd/2
  // Transmitter jitter beyond Rj, Dj and DCD: sinusoidal jitter of amplitude
  // sj [s] (half peak to peak) at sj_frequency [Hz], and a tabulated density
  // of edge offsets (jitter_table_times [s], jitter_table_weights summing to
  // 1, both of one length; empty for none).
  double sj = 0;            // [s]
  double sj_frequency = 0;  // [Hz]
  std::vector<double> jitter_table_times{};
  std::vector<double> jitter_table_weights{};
  // Sampling-clock jitter of the receiver: a shift of the sampling phase.
  double rx_rj_rms = 0;  // [s]
  double rx_dj_pp = 0;   // [s], dual-Dirac peak to peak
  double rx_dcd = 0;     // [s]
  double rx_sj = 0;      // [s], amplitude
  int levels = 2;        // 2 NRZ, 4 PAM4
  bool aggressor_phase_any = false;
  double aggressor_skew_ui = 0;  // [UI], aggressor sampled at t + skew T
  // Grid overrides (0 = automatic, as above): the voltage bin [V] and the
  // number of fine phases per sample.
  double voltage_step = 0;
  int phase_factor = 0;
};

struct StatEyeResult {
  double eye_height_ber = 0;  // [V]
  double eye_width_ber = 0;   // [s]
  double com_db = 0;          // [dB]
  double best_phase_ui = 0;   // [UI] from the window centre (see phase_origin)

  double ber_target = 0;
  int levels = 2;
  double main_cursor = 0;             // p(t_best) [V]
  double signal_amplitude = 0;        // A_s [V]
  double interference_amplitude = 0;  // A_ni [V]
  std::vector<double> eye_heights;    // per eye, bottom up, at the best phase [V]
  std::vector<double> eye_widths;     // per eye [s]
  std::vector<double> thresholds;     // per eye, its threshold for the width [V]
  double phase_origin = 0;            // window centre [samples of the pulse]
  double voltage_step = 0;            // [V]
  double phase_step = 0;              // fine grid [s]

  // Bathtub on the fine phase grid over one UI around the window centre:
  // BER at each eye's threshold, the worst eye.
  std::vector<double> bathtub_phase_ui;
  std::vector<double> bathtub_ber;
  std::vector<std::vector<double>> bathtub_ber_eyes;  // per eye, bottom up, at the same phases

  // Contour grid: phases at the pulse's samples over one UI around the window
  // centre, thresholds evenly spaced; entry [p * thresholds + v].
  std::vector<double> contour_phase_ui;
  std::vector<double> contour_threshold;  // [V]
  std::vector<double> contour_ber;        // BER (not clamped; >= 0)
  std::vector<double> contour_density;    // probability of y in each threshold cell, all symbols
};

// victim_pulse [V]: response to a 1-UI pulse of height 1, samples_per_bit
// samples per UI; aggressor_pulses [V] on the same grid; bit_time [s].
StatEyeResult Analyse_Statistical_Eye(const std::vector<double>& victim_pulse,
                                      const std::vector<std::vector<double>>& aggressor_pulses,
                                      int samples_per_bit, double bit_time, const StatEyeOptions& options);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_ANALYSIS_STATISTICAL_EYE_H
