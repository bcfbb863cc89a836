// Sampling phases finer than the pulse's samples, and the transmitter jitter
// that mixes them, for the statistical eye.
//
// Phase grid: a sample interval [s] split into m fine steps, h = sample / m.
// m is the smallest whole number with h <= rj / 2.5 when rj > 0 (so the
// Gaussian is sampled at least 2.5 points per sigma and its variance comes out
// right), else with h <= min(dj, dcd) / 10 over the non-zero ones, else 1; at
// most max(1, 2048 / samples_per_bit), i.e. 2048 phases per UI.
//
// The pulse response between its samples is interpolated linearly (and is 0
// before sample 0 and after the last): the response of the sampled system to
// a stimulus whose edges move by a fraction of a sample, as the time-domain
// flow moves them, so both flows see the same delayed pulse.
//
// Jitter density on the grid, offsets n h (n = lo .. lo + w.size() - 1):
//   J = N(0, rj^2) * 1/2[delta(+dj/2) + delta(-dj/2)] * 1/2[delta(+dcd/2) + delta(-dcd/2)]
// (duty-cycle distortion as a second dual-Dirac pair). Each of the four deltas
// d carries weight 1/4; with rj > 0 it is the Gaussian sampled at n h - d out
// to 10 rj (weights beyond are below 1e-22 of it) and normalised to 1/4, so
// the delta sits exactly at d though d need not be a grid point; with rj = 0
// the delta is split linearly over the two grid points around it.
// Mixing: a quantity g at phase q becomes sum_n J[n] g[q + n].
//
// More generally J = N(0, rj^2) * (a set of deltas d_i of weights w_i): the
// dual-Dirac pairs, sinusoidal jitter of amplitude A as its arcsine density
// 1 / (pi sqrt(A^2 - t^2)) (K equiprobable deltas at its quantiles
// A sin(pi (i + 1/2) / K - pi / 2), K = 8 .. 64 so that they lie at most a
// grid step apart near the centre) and a tabulated density (its own deltas),
// each delta placed as above. With sinusoidal jitter and no rj the grid step
// is at most A / 10 as well.
#ifndef CORVANE_HOST_ANALYSIS_JITTER_MIX_H
#define CORVANE_HOST_ANALYSIS_JITTER_MIX_H

#include <vector>

namespace corvane::amisim {

// sample_interval [s] > 0; rj, dj, dcd [s] >= 0 (sj the sinusoidal amplitude).
int Phase_Factor(double sample_interval, int samples_per_bit, double rj, double dj, double dcd,
                 double sj = 0.0);

struct JitterKernel {
  long lo = 0;            // offset of w[0] [fine steps], <= 0
  std::vector<double> w;  // weights, summing to 1
  long hi() const { return lo + static_cast<long>(w.size()) - 1; }
};

// step h [s] > 0.
JitterKernel Make_Jitter_Kernel(double step, double rj, double dj, double dcd);

// Deltas of a jitter density and their weights (summing to 1), combined by
// convolution: every sum of one delta from each factor.
struct JitterDeltas {
  std::vector<double> at{0.0};  // [s]
  std::vector<double> weight{1.0};
  double reach() const;  // largest |at|
};
// The deltas of the dual-Dirac pair +-pp/2 (none for pp = 0).
JitterDeltas Dual_Dirac(double pp);
// The arcsine density of amplitude a sampled at K quantiles, K from the step [s].
JitterDeltas Arcsine(double amplitude, double step);
// A tabulated density: offsets [s] and weights (normalised here).
JitterDeltas Tabulated(const std::vector<double>& times, const std::vector<double>& weights);
JitterDeltas Combine(const JitterDeltas& a, const JitterDeltas& b);

// N(0, rj^2) * the deltas on the grid of step h [s].
JitterKernel Make_Jitter_Kernel(double step, double rj, const JitterDeltas& deltas);

// p at the continuous sample index x, linear between samples, 0 outside.
double Pulse_At(const std::vector<double>& pulse, double x);

// The cursors p(x + k spb) for every k != 0 (or every k with with_main) that
// reach the pulse, appended to out.
void Append_Cursors(const std::vector<double>& pulse, double x, int samples_per_bit, bool with_main,
                    std::vector<double>& out);

// sum_n J[n] g[q + n - first], for g given at phases first .. first + g.size() - 1
// (the whole kernel must fall inside).
double Mix_At(const std::vector<double>& g, long first, const JitterKernel& kernel, long q);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_ANALYSIS_JITTER_MIX_H
