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
//
// Step form: Begin_ClockRecovery_Steps copies the cells into a working record,
// Step_ClockRecovery runs the three steps above on one sample (the step that
// Run_ClockRecovery repeats), End_ClockRecovery_Steps stores the working
// record back into the cells. Any run of steps between a Begin and an End
// leaves the cells and gives the clock times exactly as one Run_ClockRecovery
// over the same samples, bit for bit, so that a block in front of the clock
// recovery (a filter's recursion) can hand it its output sample by sample.
#ifndef CORVANE_BLOCKS_CLOCK_RECOVERY_H
#define CORVANE_BLOCKS_CLOCK_RECOVERY_H

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// The cells of one ClockRecovery as locals of a run of steps, with the run's
// constants. Between Begin and End the cells are stale: only the record is
// current (decision_history, an array, is shared and current throughout).
struct ClockRecoverySteps {
  // Constants of the run.
  double h;                // sample interval [s]
  double ui;               // N h [s]
  double period_less_one;  // (1 + freq_offset) N - 1 [samples]
  double correction;       // N phase_step [samples]
  double feedback;         // feedback_weight
  double invert_start;     // invert_end - UI [s]
  double invert_end;       // invert_end_time [s]
  double wrap_span;        // 2147483647 h [s]
  double data_offset;      // [samples]
  double* history;         // the decision_history cell, newest first
  int history_length;
  int limit;      // threshold_limit
  bool adaptive;  // modes 2 and 3
  // Working copies of the cells.
  double edge_countdown, data_countdown, last_sample, data_decision, edge_decision, clock_phase;
  int vote_count, vote_threshold, sample_count, wrap_count;
  double wrap_time;  // wrap_count (2147483647 h) [s]
  // The latest interpolated data sample, before slicing (set at a data instant).
  double data_sample;
  double last_clock_time;  // the latest clock time of the run [s], when clock_seen
  bool clock_seen;
};

// What a step found: a clock instant (its clock time in *clock_time), a data
// instant (data_decision, data_sample and the votes new), both, or neither.
inline constexpr int kClockRecoveryClock = 1;
inline constexpr int kClockRecoveryData = 2;

// 1 when the settings allow a run (history_length, samples_per_bit >= 1);
// Run_ClockRecovery writes only -1.0 otherwise, and steps must not be run.
inline bool ClockRecovery_Usable(const ClockRecovery& state) {
  return state.history_length >= 1 && state.samples_per_bit >= 1;
}
// Copies the cells into a working record; sample_interval = h [s].
ClockRecoverySteps Begin_ClockRecovery_Steps(ClockRecovery state, double sample_interval);
// Stores the working record back into the cells; clock_phase from the run's
// latest clock time, when it had one.
void End_ClockRecovery_Steps(const ClockRecoverySteps& steps, ClockRecovery state);

namespace clock_recovery_detail {

inline constexpr int kSampleCountModulus = 2147483647;

// Signed counters step modulo 2^32 (defined conversion back to int), so that
// a counter driven past its range wraps instead of overflowing.
inline int Wrapping_Add(int value, int step) {
  return static_cast<int>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(step));
}

}  // namespace clock_recovery_detail

// One input sample x through the clock, data and bookkeeping steps; returns
// kClockRecoveryClock and / or kClockRecoveryData, or 0. Settings usable.
inline int Step_ClockRecovery(ClockRecoverySteps* s, double x, double* clock_time) {
  using clock_recovery_detail::Wrapping_Add;
  int found = 0;
  const double prev = s->last_sample;
  // The stream time of x, formed only at an instant (the same value at every
  // use within the sample).
  const auto stream_time = [s] { return static_cast<double>(s->sample_count) * s->h + s->wrap_time; };
  double* const history = s->history;

  // Clock step.
  const double e = s->edge_countdown;
  if (e < 0.0) {
    const double time = (e + 1.0) * s->h + stream_time();
    s->last_clock_time = time;  // clock_phase = fmod(time, UI), formed by End
    s->clock_seen = true;
    *clock_time = time;
    const double edge_sample = (1.0 + e) * x - e * prev;
    s->edge_decision = edge_sample + s->edge_decision * s->feedback > 0.0 ? 0.5 : -0.5;
    // The history moves one place toward its end, data_decision entering at
    // 0: a carried value, not a memmove call (which would make the caller's
    // loop spill its registers).
    double carry = s->data_decision;
    for (int j = 0; j < s->history_length; ++j) {
      const double older = history[j];
      history[j] = carry;
      carry = older;
    }
    s->edge_countdown = s->period_less_one + e;
    found = kClockRecoveryClock;
  } else {
    s->edge_countdown = e - 1.0;
  }

  // Data step.
  const double d = s->data_countdown;
  if (d < 0.0) {
    const double data_sample = (1.0 + d) * x - d * prev;
    s->data_sample = data_sample;
    double data_decision = data_sample + s->feedback * history[0] > 0.0 ? 0.5 : -0.5;
    const double t = stream_time();
    if (s->invert_start <= t && t < s->invert_end) data_decision = -data_decision;
    s->data_decision = data_decision;

    // The vote and the correction without branches: the decisions are the
    // data, so a branch on them would be mispredicted half the time.
    const double a = history[0];
    const double edge_decision = s->edge_decision;
    const bool early = (a == edge_decision) & (data_decision != edge_decision);
    const bool late = (a != edge_decision) & (data_decision == edge_decision);
    const int vote_count = Wrapping_Add(s->vote_count, static_cast<int>(early) - static_cast<int>(late));
    const int threshold = s->vote_threshold;
    // Negated in 64 bits: a limit of INT_MIN still means "every vote".
    const bool corrected =
        s->adaptive &
        ((early & (vote_count >= threshold)) |
         (late & (static_cast<std::int64_t>(vote_count) <= -static_cast<std::int64_t>(threshold))));
    const double moved = s->edge_countdown + (early ? s->correction : -s->correction);
    s->edge_countdown = corrected ? moved : s->edge_countdown;
    s->vote_count = corrected ? 0 : vote_count;
    const int grown = threshold < s->limit ? threshold + 1 : s->limit;
    s->vote_threshold = corrected ? grown : threshold;
    s->data_countdown = s->edge_countdown + s->data_offset;
    found |= kClockRecoveryData;
  } else {
    s->data_countdown = d - 1.0;
  }

  // Bookkeeping step.
  ++s->sample_count;
  if (s->sample_count == clock_recovery_detail::kSampleCountModulus) {
    s->sample_count = 0;
    s->wrap_count = Wrapping_Add(s->wrap_count, 1);
    s->wrap_time = static_cast<double>(s->wrap_count) * s->wrap_span;
  }
  s->last_sample = x;
  return found;
}

// Starts the clock's acquisition again within a run of steps: the net vote
// count and the votes needed for the next correction back to 0, as at
// construction, so that the corrections that follow come at the fastest
// rate (one per vote at first). The clock's phase, its countdowns and the
// decisions stay as they are.
inline void Restart_ClockRecovery_Acquisition(ClockRecoverySteps* s) {
  s->vote_count = 0;
  s->vote_threshold = 0;
}

}  // namespace corvane

#endif  // CORVANE_BLOCKS_CLOCK_RECOVERY_H
