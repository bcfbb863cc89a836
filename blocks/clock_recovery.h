// ClockRecovery: bang-bang clock and data recovery on a sampled waveform.
//
// Notation: h = sample interval [s], N = samples_per_bit, UI = N h [s] (the
// frequency offset does not enter it), x = current input sample, prev = the
// sample before it (last_sample), t = stream time of x [s]:
//
//   t = sample_count h + wrap_count (2147483647 h)
//
// Per sample, in this order:
//   clock step  (e = edge_countdown [samples]): when e < 0
//     clock time        = (e + 1) h + t      (written to clock_times[k++])
//     clock_phase       = fmod(clock time, UI)
//     edge sample       = (1 + e) x - e prev
//     edge_decision     = +0.5 if edge sample + edge_decision feedback_weight > 0, else -0.5
//     decision_history  shifts one place toward its end; entry 0 = data_decision
//     edge_countdown    = ((1 + freq_offset) N - 1) + e
//   otherwise edge_countdown -= 1.
//   data step   (d = data_countdown [samples]): when d < 0
//     data sample       = (1 + d) x - d prev
//     data_decision     = +0.5 if data sample + feedback_weight history[0] > 0, else -0.5,
//                         sign inverted when invert_end_time - UI <= t < invert_end_time
//     vote (a = history[0], E = edge_decision, D = data_decision, exact compares):
//       early  a == E, D != E: vote_count += 1; in modes 2, 3 when
//              vote_count >= vote_threshold: edge_countdown += N phase_step
//       late   a != E, D == E: vote_count -= 1; in modes 2, 3 when
//              vote_count <= -vote_threshold: edge_countdown -= N phase_step
//       a correction sets vote_count = 0 and vote_threshold =
//       vote_threshold + 1 while below threshold_limit, else threshold_limit
//     data_countdown    = edge_countdown + data_offset
//   otherwise data_countdown -= 1.
//   bookkeeping: sample_count += 1, wrapping to 0 (and wrap_count += 1) when it
//     reaches 2147483647; t is formed again; last_sample = x.
//
// Modes (Parse_Control_Mode): 0 "off" and 1 "fixed" count votes but never move
// the clock; 2 "auto" and 3 "adapt" move it. Decisions are +-0.5.
//
// State: every field marked "cell" points to its own heap value (twelve
// blocks, decision_history an array of history_length doubles, newest first).
// Copies of a record share the cells, so they share one state; runs on one
// record or its copies must not overlap. The cells carry the state from block
// to block, so any split of a stream gives the same clock times and decisions.
//
// Run_ClockRecovery: sets clock_times[0 .. count-1] to -1.0, then writes one
// clock time [s of stream time] per clock instant from index 0; at most one per
// sample. input is only read; clock_times must not overlap input or the cells.
// A count of 0 or less does nothing. Allocates nothing.
// Construction takes twelve heap blocks; a failed allocation ends in Fatal_Error
// ("allocation failure in New_ClockRecovery()"), or, through
// Try_New_ClockRecovery, is reported to the caller (base/soft_alloc.h).
// Limit: history_length, samples_per_bit >= 1; else a "**Warning** " line, runs give -1.0 only, state kept.
// Limit: clock_times holds count entries.
// Limit: wrap_count wraps modulo 2^32 after 2^31 - 1 wraps (about 4.6e18 samples).
#ifndef CORVANE_BLOCKS_CLOCK_RECOVERY_H
#define CORVANE_BLOCKS_CLOCK_RECOVERY_H

#include "base/soft_alloc.h"

namespace corvane {

struct ClockRecovery {
  double* clock_phase;       // cell: latest clock time modulo UI [s]
  int mode;                  // 0 "off", 1 "fixed", 2 "auto", 3 "adapt"
  double phase_step;         // one phase correction [UI]
  int* vote_threshold;       // cell: net votes needed for the next correction
  double freq_offset;        // relative frequency offset of the clock
  int history_length;        // entries of decision_history, >= 1
  int samples_per_bit;       // N [samples], >= 1
  double feedback_weight;    // weight of the previous decision before slicing
  double invert_end_time;    // end of the one-UI inversion window [s]; 0 = none
  int* sample_count;         // cell: samples since construction, mod 2147483647
  int* wrap_count;           // cell: wraps of sample_count
  double* edge_countdown;    // cell: next clock instant relative to x [samples]
  double* data_countdown;    // cell: next data instant relative to x [samples]
  double* data_offset;       // cell: clock instant to data instant, N/2 [samples]
  double* last_sample;       // cell: the input sample processed last
  double* decision_history;  // cell: history_length data decisions, newest first
  double* data_decision;     // cell: latest data decision
  double* edge_decision;     // cell: latest edge decision
  int* vote_count;           // cell: net early-minus-late votes since the last correction
  int threshold_limit;       // value at which vote_threshold stops growing
};

// Converts mode_keyword with Parse_Control_Mode (warning into message, within
// capacity), stores the settings (invert_end_time only when > 0, else 0, which
// also catches NaN) and allocates every cell at its initial value:
// clock_phase 0, vote_threshold 0, sample_count 0, wrap_count 0,
// edge_countdown 0, data_countdown = data_offset = N / 2 (integer division),
// last_sample 0, history all -0.5, data_decision -0.5, edge_decision 0,
// vote_count 0. Units: phase_step [UI], invert_end_time [s].
ClockRecovery New_ClockRecovery(const char* mode_keyword, double phase_step, int threshold_limit,
                                double freq_offset, int history_length, int samples_per_bit,
                                double feedback_weight, double invert_end_time, char* message, int capacity);
// New_ClockRecovery without the fatal path: fills *out and returns 1, or
// returns 0 with every cell pointer of *out null (Free_ClockRecovery is still
// safe) and *shortfall (when not null) naming the block. The keyword and
// settings warnings go to message as in New_ClockRecovery.
int Try_New_ClockRecovery(const char* mode_keyword, double phase_step, int threshold_limit,
                          double freq_offset, int history_length, int samples_per_bit, double feedback_weight,
                          double invert_end_time, char* message, int capacity, ClockRecovery* out,
                          AllocShortfall* shortfall);
// sample_interval = h [s].
void Run_ClockRecovery(const double* input, int count, ClockRecovery state, double sample_interval,
                       double* clock_times);
// Releases the twelve cells; no copy may be used after.
void Free_ClockRecovery(ClockRecovery state);

}  // namespace corvane

#endif  // CORVANE_BLOCKS_CLOCK_RECOVERY_H
