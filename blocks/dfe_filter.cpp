#include "blocks/dfe_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/array_alloc.h"
#include "base/soft_alloc.h"
#include "base/text_append.h"
#include "blocks/mode_keywords.h"

namespace corvane {

namespace {

// Index of the first sample of largest magnitude, or -1 when no sample has a
// magnitude above 0.0 (all zeros or NaN).
int Main_Cursor(const double* response, int count) {
  int cursor = -1;
  double largest = 0.0;
  for (int i = 0; i < count; ++i) {
    const double magnitude = std::fabs(response[i]);
    if (magnitude > largest) {
      largest = magnitude;
      cursor = i;
    }
  }
  return cursor;
}

void Add_Taps_To_Response(double* response, int count, const DfeFilter& filter, double scale) {
  if (count < 1 || filter.samples_per_bit < 0) return;
  const int cursor = Main_Cursor(response, count);
  if (cursor < 0) return;
  // cursor + (k + 1) N in 64 bits: no overflow for any int spacing and count.
  const std::int64_t spacing = filter.samples_per_bit;
  std::int64_t offset = cursor;
  for (int k = 0; k < filter.num_taps; ++k) {
    offset += spacing;
    const std::int64_t target = offset % count;
    response[target] += filter.taps[k] / scale;
  }
}

void Feed_Back_Decisions(double* output, int count, const DfeFilter& filter, const double* decisions) {
  const int num_taps = filter.num_taps;
  const double resolution = filter.tap_resolution;
  const bool adaptive = filter.mode == 2 || filter.mode == 3;
  const double gain = filter.adapt_gain;
  const double tap_min = filter.tap_min;
  const double tap_max = filter.tap_max;
  double* taps = filter.taps;

  for (int i = 0; i < count; ++i) {
    double y = output[i];
    for (int k = 0; k < num_taps; ++k) {
      const double applied = resolution * std::floor(taps[k] / resolution);
      y = y + applied * decisions[k];
    }
    output[i] = y;
    if (adaptive) {
      const double step = gain * y;
      for (int k = 0; k < num_taps; ++k) {
        double tap = taps[k] - step * decisions[k];
        if (tap_min > tap) tap = tap_min;
        if (tap_max < tap) tap = tap_max;
        taps[k] = tap;
      }
    }
  }
}

}  // namespace

int Try_New_DfeFilter(int num_taps, const double* initial_taps, int samples_per_bit, double tap_min,
                      double tap_max, double tap_resolution, const char* mode_keyword, double adapt_gain,
                      char* message, int capacity, DfeFilter* out, AllocShortfall* shortfall) {
  DfeFilter filter;
  filter.mode = Parse_Control_Mode(mode_keyword, message, capacity);
  filter.tap_min = tap_min;
  filter.tap_max = tap_max;
  filter.tap_resolution = tap_resolution;
  filter.adapt_gain = adapt_gain;
  filter.samples_per_bit = samples_per_bit;
  filter.num_taps = num_taps;
  const std::size_t entries = num_taps > 0 ? static_cast<std::size_t>(num_taps) : 0;
  filter.taps = static_cast<double*>(Try_Calloc(entries, sizeof(double), "the DFE taps", shortfall));
  *out = filter;
  if (filter.taps == nullptr) return 0;
  if (initial_taps != nullptr && entries > 0)
    std::memcpy(filter.taps, initial_taps, entries * sizeof(double));

  if (filter.mode != 0 && tap_resolution == 0.0) {
    Append_Bounded(message, capacity,
                   "**Warning** DFE tap resolution is 0. The time-domain flow passes its input through.\n");
  }
  return 1;
}

DfeFilter New_DfeFilter(int num_taps, const double* initial_taps, int samples_per_bit, double tap_min,
                        double tap_max, double tap_resolution, const char* mode_keyword, double adapt_gain,
                        char* message, int capacity) {
  DfeFilter filter;
  if (Try_New_DfeFilter(num_taps, initial_taps, samples_per_bit, tap_min, tap_max, tap_resolution,
                        mode_keyword, adapt_gain, message, capacity, &filter, nullptr) == 0) {
    Fatal_Error("allocation failure in New_DfeFilter()");
  }
  return filter;
}

void Run_DfeFilter(const double* input, int count, DfeFilter filter, int impulse, double scale,
                   const double* decisions, double* output) {
  if (count <= 0) return;
  if (output != input) std::memmove(output, input, static_cast<std::size_t>(count) * sizeof(double));
  if (filter.mode == 0) return;
  if (impulse != 0) {
    Add_Taps_To_Response(output, count, filter, scale);
  } else if (filter.tap_resolution != 0.0) {
    Feed_Back_Decisions(output, count, filter, decisions);
  }
}

void Free_DfeFilter(DfeFilter filter) { std::free(filter.taps); }

}  // namespace corvane
