// Statistical analysis of a link: the pulse response of an impulse response
// and its cursors, ISI and peak-distortion eye.
//
// Pulse response (response to one bit of height 1 after rest):
//   p[k] = sum_{j=0}^{spb-1} h[k - j] dt,  k = 0 .. n + spb - 2   (h = 0 outside 0 .. n-1)
// Cursors: c_m = p[k0 + m spb] with k0 the index of the largest p (main cursor).
// Peak-distortion eye for data of +-0.5 at the sampling phase k0 + o [samples]:
//   EH(o) = p[k0 + o] - sum_{m != 0} |p[k0 + o + m spb]|
// (the inner edges of the eye lie at +-EH(o) / 2). The eye width is the span
// of phases around the best one where EH > 0, with linear interpolation
// between samples at both ends.
#ifndef CORVANE_HOST_ANALYSIS_PULSE_H
#define CORVANE_HOST_ANALYSIS_PULSE_H

#include <vector>

namespace corvane::amisim {

// impulse [V/s] at dt [s]; returns n + spb - 1 samples [V].
std::vector<double> Pulse_From_Impulse(const std::vector<double>& impulse, double dt, int samples_per_bit);

struct PulseMetrics {
  int main_index = 0;                // k0 [samples]
  double main_cursor = 0.0;          // p[k0] [V]
  double pre_isi = 0.0;              // sum of |c_m| for m < 0 [V]
  double post_isi = 0.0;             // sum of |c_m| for m > 0 [V]
  std::vector<double> pre_cursors;   // c_-1, c_-2, ... as far as the pulse reaches [V]
  std::vector<double> post_cursors;  // c_1, c_2, ... [V]
  double eye_height = 0.0;           // EH at the best phase [V] (negative: closed)
  double best_offset = 0.0;          // the best phase o [samples]
  double eye_width = 0.0;            // [samples]; 0 when closed
};

// Metrics of a pulse with spb samples per bit. The best phase is searched
// within half a bit of k0.
PulseMetrics Analyse_Pulse(const std::vector<double>& pulse, int samples_per_bit);

// Span of open phases around index best in a sampled opening curve (values
// > 0 are open), interpolated linearly at both ends [samples]. 0 if the curve
// is not open at best.
double Open_Span(const std::vector<double>& opening, int best);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_ANALYSIS_PULSE_H
