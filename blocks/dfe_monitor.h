// DfeMonitor: watches an adaptive decision-feedback equaliser's decisions,
// tells when its adaptation should start again and when a step of it would
// only follow the data pattern.
//
// Per data instant, x = the slicer's input before the DFE's feedback [V],
// s = the decision just taken as +-1, u = +1 when x > 0, else -1, u[k] = the
// u of k + 1 data instants before (k = 0 the latest); with g = gain,
// p = pattern_gain [1/bit]:
//
//   correlation += g (x s - correlation)          running mean of x s [V]
//   magnitude   += g (|x| - magnitude)            running mean of |x| [V]
//   pattern[k]  += p (u u[k] - pattern[k])        k = 0 .. lags-1: the input's
//                                                 autocorrelation at lag k + 1
//
// Restart. Decisions that follow the input give correlation / magnitude near
// 1: with no feedback s = u and the ratio is exactly 1; a working DFE on a
// lossy line keeps it well above 1/2 (the main cursor's share of |x|).
// Decisions made by the feedback alone (a DFE whose taps ran away and now
// outvote the input) are independent of x and give a ratio near 0. A step
// calls for a restart when
//
//   correlation < threshold x magnitude
//
// and at least holdoff_bits data instants have passed since the start or the
// last restart. Silence (x = 0) gives 0 < 0 and calls for nothing.
//
// Hold. The least-mean-squares step of tap k moves it by the error's
// correlation with the decision k + 1 bits back; when the input repeats a
// pattern (a square wave, a constant level, silence) the taps are not
// identifiable from it and drift along directions the pattern cannot see. A
// step calls for a hold (the caller skips its adaptation) while any
// |pattern[k]| > pattern_limit. Random data keeps every |pattern[k]| near 0
// (a standard deviation of sqrt(p / 2)). The pattern is taken from the input,
// not from the decisions, so a DFE whose feedback makes its own decisions
// repeat is not held there. Every pattern[k] starts at 1 (and again at a
// restart): no adaptation until the input has shown it is not a pattern.
//
// A NaN input makes the means NaN: no restart is called for from then on.
//
// State: the record's own fields (no heap storage); a copy is a separate
// monitor. Step allocates nothing and reads nothing but its arguments.
#ifndef CORVANE_BLOCKS_DFE_MONITOR_H
#define CORVANE_BLOCKS_DFE_MONITOR_H

#include <cmath>

namespace corvane {

// Lags the pattern check covers at most.
inline constexpr int kDfeMonitorMaxLags = 16;

struct DfeMonitor {
  double gain;                         // g, weight of the newest data instant, 0 < g <= 1
  double threshold;                    // correlation / magnitude below which a restart is called for
  long holdoff_bits;                   // data instants after a (re)start before the next restart, >= 0
  double pattern_gain;                 // p, 0 < p <= 1
  double pattern_limit;                // |autocorrelation| above which the adaptation holds
  int lags;                            // entries of pattern in use, 0 .. kDfeMonitorMaxLags
  double correlation;                  // running mean of x s [V]
  double magnitude;                    // running mean of |x| [V]
  long quiet;                          // data instants left before a restart may be called
  double pattern[kDfeMonitorMaxLags];  // running autocorrelation of u, lags 1 ..
  double signs[kDfeMonitorMaxLags];    // u of the data instants before, newest first
};

// What a step calls for.
inline constexpr int kDfeMonitorRestart = 1;
inline constexpr int kDfeMonitorHold = 2;

// A monitor at its start: correlation and magnitude 0, every pattern[k] 1,
// every signs[k] -1, quiet = holdoff_bits; lags limited to
// 0 .. kDfeMonitorMaxLags, holdoff_bits to >= 0.
DfeMonitor New_DfeMonitor(double gain, double threshold, long holdoff_bits, double pattern_gain,
                          double pattern_limit, int lags);

// Back to the start after a restart (signs kept).
void Restart_DfeMonitor(DfeMonitor* monitor);

// One data instant: x [V] before the feedback, symbol the decision as +-1.
// Returns kDfeMonitorRestart (the caller restarts what it adapts and calls
// Restart_DfeMonitor), else kDfeMonitorHold or 0.
inline int Step_DfeMonitor(DfeMonitor* m, double x, double symbol) {
  m->correlation += m->gain * (x * symbol - m->correlation);
  m->magnitude += m->gain * (std::fabs(x) - m->magnitude);
  const double u = x > 0.0 ? 1.0 : -1.0;
  bool hold = false;
  double carry = u;
  for (int k = 0; k < m->lags; ++k) {
    const double older = m->signs[k];
    const double r = m->pattern[k] + m->pattern_gain * (u * older - m->pattern[k]);
    m->pattern[k] = r;
    hold |= std::fabs(r) > m->pattern_limit;
    m->signs[k] = carry;
    carry = older;
  }
  if (m->quiet > 0) {
    --m->quiet;
  } else if (m->correlation < m->threshold * m->magnitude) {
    return kDfeMonitorRestart;
  }
  return hold ? kDfeMonitorHold : 0;
}

}  // namespace corvane

#endif  // CORVANE_BLOCKS_DFE_MONITOR_H
