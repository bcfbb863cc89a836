// FirFilter: bit-spaced FIR equaliser.
//
//   y[i] = taps[0] x[i] + taps[1] x[i - N] + ... + taps[K-1] x[i - (K-1) N]
//
// N = samples_per_bit [samples], K = num_taps; x is the input stream counted
// across calls (0.0 before the first sample or the last reset). Per output the
// sum is accumulated in ascending tap index from 0.0:
//   sum = 0.0;  sum = taps[j] * x[i - j N] + sum  for j = 0 .. K-1.
//
// State: history, a circular buffer of history_length = N * K input samples;
// *write_pos is the slot the next input goes to (0 .. history_length - 1).
// Both live behind pointers, so copies of a record share one state.
//
// Run_FirFilter: one output per input at the same index; in == out allowed.
// A non-zero reset clears the history and the write position after the block
// (also for count 0), never before it. A count of 0 or less writes nothing.
// Allocates nothing.
// Construction takes three heap blocks; a failed allocation ends in Fatal_Error
// ("allocation failure in New_FirFilter()"), or, through Try_New_FirFilter,
// is reported to the caller (base/soft_alloc.h).
// Limit: N >= 1 and K >= 1.
// Limit: N * K <= INT_MAX.
// Limit: taps holds K values; input and output hold count values.
#ifndef CORVANE_BLOCKS_FIR_FILTER_H
#define CORVANE_BLOCKS_FIR_FILTER_H

#include "base/soft_alloc.h"

namespace corvane {

struct FirFilter {
  int samples_per_bit;  // tap spacing [samples], >= 1
  int num_taps;         // >= 1
  int spare;            // stored, read by no operation
  double* taps;         // num_taps weights; taps[0] weights the current sample
  int history_length;   // samples_per_bit * num_taps
  int* write_pos;       // one heap cell
  double* history;      // history_length doubles
};

// Copies num_taps weights from taps; position 0, history all 0.0.
FirFilter New_FirFilter(int samples_per_bit, int num_taps, int spare, const double* taps);
// New_FirFilter without the fatal path: fills *filter and returns 1, or
// returns 0 with the three pointers of *filter null (Free_FirFilter is still
// safe) and *shortfall (when not null) naming the block: "the FIR taps",
// "the FIR write position" or "the FIR history" and its size.
int Try_New_FirFilter(int samples_per_bit, int num_taps, int spare, const double* taps, FirFilter* filter,
                      AllocShortfall* shortfall);
void Run_FirFilter(const double* input, int count, FirFilter filter, int reset, double* output);
// Releases taps, the write_pos cell and history; no copy may be used after.
void Free_FirFilter(FirFilter filter);

// One input sample x through the filter, the step that Run_FirFilter repeats:
// stores x in history[*pos], returns its output (the sum above) and moves
// *pos on by one, circularly. *pos is the caller's copy of *write_pos, read
// before a run of steps and stored back after it; nothing else is touched.
// Lets the block behind the filter take the filter's output sample by sample.
inline double Step_FirFilter(FirFilter filter, int* pos, double x) {
  const int length = filter.history_length;
  int read = *pos;
  filter.history[read] = x;
  double sum = filter.taps[0] * x + 0.0;
  for (int j = 1; j < filter.num_taps; ++j) {
    read -= filter.samples_per_bit;
    if (read < 0) read += length;
    sum = filter.taps[j] * filter.history[read] + sum;
  }
  *pos = *pos + 1 == length ? 0 : *pos + 1;
  return sum;
}

}  // namespace corvane

#endif  // CORVANE_BLOCKS_FIR_FILTER_H
