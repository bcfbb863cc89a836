// DfeFilter: decision-feedback equaliser for both flows of a channel
// simulation. Every flow starts with out[i] = in[i].
//
// Statistical flow (impulse != 0, mode != 0), input an impulse response of
// count samples: the main cursor c is the first index of the largest |in[i]|
// (strictly greater than the best so far, which starts at 0.0); then, for
// k = 0 .. num_taps-1 in order,
//
//   out[(c + (k + 1) N) mod count] += taps[k] / scale       (N = samples_per_bit)
//
// Taps are neither quantised nor adapted here.
//
// Time-domain flow (impulse == 0, mode != 0), decisions d[0 .. num_taps-1]
// newest first, the same for every sample of the block; for each sample i:
//
//   out[i] = out[i] + q(taps[k]) d[k]        k = 0 .. num_taps-1 in order
//   q(tap) = tap_resolution floor(tap / tap_resolution)
//
// and in modes 2, 3, after sample i, for k in order (least mean squares):
//
//   taps[k] = taps[k] - adapt_gain out[i] d[k], then raised to tap_min if below
//   it, then lowered to tap_max if above it.
//
// Modes (Parse_Control_Mode): 0 "off" passes the input through, 1 "fixed"
// applies the taps, 2 "auto" and 3 "adapt" apply and adapt them.
//
// State: taps (num_taps doubles) is the only state; copies of a record share
// it, so adaptation in one run is seen by the next run of any copy. Initial
// taps are not clamped. in == out allowed. A count of 0 or less reads and
// writes nothing. Run allocates nothing.
// Construction takes one heap block; a failed allocation ends in Fatal_Error
// ("allocation failure in New_DfeFilter()"), or, through Try_New_DfeFilter,
// is reported to the caller (base/soft_alloc.h).
// Limit: scale != 0 in the statistical flow.
// Limit: decisions holds num_taps values in the time-domain flow; input and output hold count.
// Limit: statistical flow, no sample of nonzero magnitude (all zeros or NaN): no main cursor, no tap added.
// Limit: statistical flow, samples_per_bit < 0: no tap added.
// Limit: time-domain flow, tap_resolution == 0: the input passes through (the constructor warns of it).
#ifndef CORVANE_BLOCKS_DFE_FILTER_H
#define CORVANE_BLOCKS_DFE_FILTER_H

#include "base/soft_alloc.h"

namespace corvane {

struct DfeFilter {
  int mode;               // 0 "off", 1 "fixed", 2 "auto", 3 "adapt"
  double tap_min;         // lower bound of an adapted tap
  double tap_max;         // upper bound of an adapted tap
  double tap_resolution;  // quantisation step of applied taps (time-domain flow)
  double adapt_gain;      // least-mean-squares step size
  int samples_per_bit;    // tap spacing in the statistical flow [samples]
  int num_taps;           // entries of taps; a negative count acts as 0
  double* taps;           // num_taps weights; tap k follows the cursor by k + 1 bits
};

// Converts mode_keyword with Parse_Control_Mode (warning into message, within
// capacity), stores the settings and allocates taps, copied from
// initial_taps or all 0.0 when initial_taps is null. With a mode other than 0
// and tap_resolution 0 it appends one "**Warning** " line.
DfeFilter New_DfeFilter(int num_taps, const double* initial_taps, int samples_per_bit, double tap_min,
                        double tap_max, double tap_resolution, const char* mode_keyword, double adapt_gain,
                        char* message, int capacity);
// New_DfeFilter without the fatal path: fills *out and returns 1, or returns
// 0 with out->taps null (Free_DfeFilter is still safe) and *shortfall (when
// not null) naming the block; the tap-resolution warning then is not given.
int Try_New_DfeFilter(int num_taps, const double* initial_taps, int samples_per_bit, double tap_min,
                      double tap_max, double tap_resolution, const char* mode_keyword, double adapt_gain,
                      char* message, int capacity, DfeFilter* out, AllocShortfall* shortfall);
// impulse: nonzero for the statistical flow. scale: divisor of the taps in
// the statistical flow. decisions: read only, time-domain flow only (may be
// null otherwise). output holds count entries.
void Run_DfeFilter(const double* input, int count, DfeFilter filter, int impulse, double scale,
                   const double* decisions, double* output);
// Releases taps; no copy may be used after.
void Free_DfeFilter(DfeFilter filter);

}  // namespace corvane

#endif  // CORVANE_BLOCKS_DFE_FILTER_H
