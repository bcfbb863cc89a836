#include "blocks/clock_recovery.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/array_alloc.h"
#include "base/soft_alloc.h"
#include "base/text_append.h"
#include "blocks/mode_keywords.h"

namespace corvane {

namespace {

using clock_recovery_detail::kSampleCountModulus;

// One state cell at its initial value; null (and *failed set) when the heap
// cannot give it, or when an earlier cell already failed.
template <typename T>
T* Try_New_Cell(T value, bool* failed, AllocShortfall* shortfall) {
  if (*failed) return nullptr;
  T* cell = static_cast<T*>(Try_Calloc(1, sizeof(T), "a clock recovery state cell", shortfall));
  if (cell == nullptr) {
    *failed = true;
    return nullptr;
  }
  *cell = value;
  return cell;
}

}  // namespace

int Try_New_ClockRecovery(const char* mode_keyword, double phase_step, int threshold_limit,
                          double freq_offset, int history_length, int samples_per_bit, double feedback_weight,
                          double invert_end_time, char* message, int capacity, ClockRecovery* out,
                          AllocShortfall* shortfall) {
  ClockRecovery state;
  state.mode = Parse_Control_Mode(mode_keyword, message, capacity);
  state.phase_step = phase_step;
  state.freq_offset = freq_offset;
  state.history_length = history_length;
  state.samples_per_bit = samples_per_bit;
  state.feedback_weight = feedback_weight;
  state.invert_end_time = invert_end_time > 0.0 ? invert_end_time : 0.0;
  state.threshold_limit = threshold_limit;

  if (!ClockRecovery_Usable(state)) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "**Warning** Clock recovery history length %d and samples per bit %d must both be at "
                  "least 1. No clock is recovered.\n",
                  history_length, samples_per_bit);
    Append_Bounded(message, capacity, line);
  }

  const double half_bit = static_cast<double>(samples_per_bit / 2);
  bool failed = false;
  state.clock_phase = Try_New_Cell(0.0, &failed, shortfall);
  state.vote_threshold = Try_New_Cell(0, &failed, shortfall);
  state.sample_count = Try_New_Cell(0, &failed, shortfall);
  state.wrap_count = Try_New_Cell(0, &failed, shortfall);
  state.edge_countdown = Try_New_Cell(0.0, &failed, shortfall);
  state.data_countdown = Try_New_Cell(half_bit, &failed, shortfall);
  state.data_offset = Try_New_Cell(half_bit, &failed, shortfall);
  state.last_sample = Try_New_Cell(0.0, &failed, shortfall);
  // An unusable history length still gets one entry, which no run touches.
  const int entries = std::max(history_length, 1);
  state.decision_history = nullptr;
  if (!failed) {
    state.decision_history = static_cast<double*>(Try_Calloc(
        static_cast<std::size_t>(entries), sizeof(double), "the clock recovery decision history", shortfall));
    failed = state.decision_history == nullptr;
  }
  if (!failed) std::fill(state.decision_history, state.decision_history + entries, -0.5);
  state.data_decision = Try_New_Cell(-0.5, &failed, shortfall);
  state.edge_decision = Try_New_Cell(0.0, &failed, shortfall);
  state.vote_count = Try_New_Cell(0, &failed, shortfall);
  if (failed) {
    Free_ClockRecovery(state);  // the cells not had are null
    state.clock_phase = state.edge_countdown = state.data_countdown = state.data_offset = nullptr;
    state.last_sample = state.decision_history = state.data_decision = state.edge_decision = nullptr;
    state.vote_threshold = state.sample_count = state.wrap_count = state.vote_count = nullptr;
  }
  *out = state;
  return failed ? 0 : 1;
}

ClockRecovery New_ClockRecovery(const char* mode_keyword, double phase_step, int threshold_limit,
                                double freq_offset, int history_length, int samples_per_bit,
                                double feedback_weight, double invert_end_time, char* message, int capacity) {
  ClockRecovery state;
  if (Try_New_ClockRecovery(mode_keyword, phase_step, threshold_limit, freq_offset, history_length,
                            samples_per_bit, feedback_weight, invert_end_time, message, capacity, &state,
                            nullptr) == 0) {
    Fatal_Error("allocation failure in New_ClockRecovery()");
  }
  return state;
}

ClockRecoverySteps Begin_ClockRecovery_Steps(ClockRecovery state, double sample_interval) {
  ClockRecoverySteps s;
  const double h = sample_interval;
  const double bits = static_cast<double>(state.samples_per_bit);
  s.h = h;
  s.ui = bits * h;
  s.period_less_one = (1.0 + state.freq_offset) * bits - 1.0;
  s.correction = bits * state.phase_step;
  s.feedback = state.feedback_weight;
  s.invert_end = state.invert_end_time;
  s.invert_start = s.invert_end - s.ui;
  s.wrap_span = static_cast<double>(kSampleCountModulus) * h;
  s.data_offset = *state.data_offset;
  s.history = state.decision_history;
  s.history_length = state.history_length;
  s.limit = state.threshold_limit;
  s.adaptive = state.mode == 2 || state.mode == 3;
  s.edge_countdown = *state.edge_countdown;
  s.data_countdown = *state.data_countdown;
  s.last_sample = *state.last_sample;
  s.data_decision = *state.data_decision;
  s.edge_decision = *state.edge_decision;
  s.clock_phase = *state.clock_phase;
  s.vote_count = *state.vote_count;
  s.vote_threshold = *state.vote_threshold;
  s.sample_count = *state.sample_count;
  s.wrap_count = *state.wrap_count;
  s.wrap_time = static_cast<double>(s.wrap_count) * s.wrap_span;
  s.data_sample = 0.0;
  s.last_clock_time = 0.0;
  s.clock_seen = false;
  return s;
}

void End_ClockRecovery_Steps(const ClockRecoverySteps& s, ClockRecovery state) {
  *state.edge_countdown = s.edge_countdown;
  *state.data_countdown = s.data_countdown;
  *state.last_sample = s.last_sample;
  *state.data_decision = s.data_decision;
  *state.edge_decision = s.edge_decision;
  *state.clock_phase = s.clock_seen ? std::fmod(s.last_clock_time, s.ui) : s.clock_phase;
  *state.vote_count = s.vote_count;
  *state.vote_threshold = s.vote_threshold;
  *state.sample_count = s.sample_count;
  *state.wrap_count = s.wrap_count;
}

void Run_ClockRecovery(const double* input, int count, ClockRecovery state, double sample_interval,
                       double* clock_times) {
  if (count <= 0) return;
  std::fill(clock_times, clock_times + count, -1.0);
  if (!ClockRecovery_Usable(state)) return;
  ClockRecoverySteps steps = Begin_ClockRecovery_Steps(state, sample_interval);
  int k = 0;
  for (int i = 0; i < count; ++i) {
    double clock_time = 0.0;
    if ((Step_ClockRecovery(&steps, input[i], &clock_time) & kClockRecoveryClock) != 0)
      clock_times[k++] = clock_time;
  }
  End_ClockRecovery_Steps(steps, state);
}

void Free_ClockRecovery(ClockRecovery state) {
  std::free(state.clock_phase);
  std::free(state.vote_threshold);
  std::free(state.sample_count);
  std::free(state.wrap_count);
  std::free(state.edge_countdown);
  std::free(state.data_countdown);
  std::free(state.data_offset);
  std::free(state.last_sample);
  std::free(state.decision_history);
  std::free(state.data_decision);
  std::free(state.edge_decision);
  std::free(state.vote_count);
}

}  // namespace corvane
