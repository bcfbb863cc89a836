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

constexpr int kSampleCountModulus = 2147483647;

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

// Signed counters step modulo 2^32 (defined conversion back to int), so that
// a counter driven past its range wraps instead of overflowing.
int Wrapping_Add(int value, int step) {
  return static_cast<int>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(step));
}

bool Settings_Usable(const ClockRecovery& state) {
  return state.history_length >= 1 && state.samples_per_bit >= 1;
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

  if (!Settings_Usable(state)) {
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

void Run_ClockRecovery(const double* input, int count, ClockRecovery state, double sample_interval,
                       double* clock_times) {
  if (count <= 0) return;
  std::fill(clock_times, clock_times + count, -1.0);
  if (!Settings_Usable(state)) return;

  const double h = sample_interval;
  const int n = state.samples_per_bit;
  const double bits = static_cast<double>(n);
  const double ui = bits * h;
  const double period_less_one = (1.0 + state.freq_offset) * bits - 1.0;
  const double correction = bits * state.phase_step;
  const bool adaptive = state.mode == 2 || state.mode == 3;
  const double feedback = state.feedback_weight;
  const double invert_end = state.invert_end_time;
  const double invert_start = invert_end - ui;
  const int limit = state.threshold_limit;
  const double wrap_span = static_cast<double>(kSampleCountModulus) * h;
  double* history = state.decision_history;
  const int history_length = state.history_length;

  double edge_countdown = *state.edge_countdown;
  double data_countdown = *state.data_countdown;
  const double data_offset = *state.data_offset;
  double prev = *state.last_sample;
  double data_decision = *state.data_decision;
  double edge_decision = *state.edge_decision;
  double clock_phase = *state.clock_phase;
  int vote_count = *state.vote_count;
  int vote_threshold = *state.vote_threshold;
  int sample_count = *state.sample_count;
  int wrap_count = *state.wrap_count;

  // wrap_count (2147483647 h) changes only at a wrap.
  double wrap_time = static_cast<double>(wrap_count) * wrap_span;
  double t = static_cast<double>(sample_count) * h + wrap_time;
  int k = 0;

  for (int i = 0; i < count; ++i) {
    const double x = input[i];

    // Clock step.
    const double e = edge_countdown;
    if (e < 0.0) {
      const double clock_time = (e + 1.0) * h + t;
      clock_phase = std::fmod(clock_time, ui);
      clock_times[k++] = clock_time;
      const double edge_sample = (1.0 + e) * x - e * prev;
      edge_decision = edge_sample + edge_decision * feedback > 0.0 ? 0.5 : -0.5;
      std::copy_backward(history, history + history_length - 1, history + history_length);
      history[0] = data_decision;
      edge_countdown = period_less_one + e;
    } else {
      edge_countdown = e - 1.0;
    }

    // Data step.
    const double d = data_countdown;
    if (d < 0.0) {
      const double data_sample = (1.0 + d) * x - d * prev;
      data_decision = data_sample + feedback * history[0] > 0.0 ? 0.5 : -0.5;
      if (invert_start <= t && t < invert_end) data_decision = -data_decision;

      const double a = history[0];
      bool corrected = false;
      if (a == edge_decision && data_decision != edge_decision) {  // early
        vote_count = Wrapping_Add(vote_count, 1);
        if (adaptive && vote_count >= vote_threshold) {
          edge_countdown = edge_countdown + correction;
          corrected = true;
        }
      } else if (a != edge_decision && data_decision == edge_decision) {  // late
        vote_count = Wrapping_Add(vote_count, -1);
        // Negated in 64 bits: a limit of INT_MIN still means "every vote".
        if (adaptive && static_cast<std::int64_t>(vote_count) <= -static_cast<std::int64_t>(vote_threshold)) {
          edge_countdown = edge_countdown - correction;
          corrected = true;
        }
      }
      if (corrected) {
        vote_count = 0;
        vote_threshold = vote_threshold < limit ? vote_threshold + 1 : limit;
      }
      data_countdown = edge_countdown + data_offset;
    } else {
      data_countdown = d - 1.0;
    }

    // Bookkeeping step.
    ++sample_count;
    if (sample_count == kSampleCountModulus) {
      sample_count = 0;
      wrap_count = Wrapping_Add(wrap_count, 1);
      wrap_time = static_cast<double>(wrap_count) * wrap_span;
    }
    t = static_cast<double>(sample_count) * h + wrap_time;
    prev = x;
  }

  *state.edge_countdown = edge_countdown;
  *state.data_countdown = data_countdown;
  *state.last_sample = prev;
  *state.data_decision = data_decision;
  *state.edge_decision = edge_decision;
  *state.clock_phase = clock_phase;
  *state.vote_count = vote_count;
  *state.vote_threshold = vote_threshold;
  *state.sample_count = sample_count;
  *state.wrap_count = wrap_count;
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
