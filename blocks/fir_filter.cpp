#include "blocks/fir_filter.h"

#include <algorithm>
#include <cstdlib>

#include "base/array_alloc.h"

namespace corvane {

FirFilter New_FirFilter(int samples_per_bit, int num_taps, int spare, const double* taps) {
  FirFilter filter;
  filter.samples_per_bit = samples_per_bit;
  filter.num_taps = num_taps;
  filter.spare = spare;
  filter.history_length = samples_per_bit * num_taps;
  filter.taps = static_cast<double*>(
      Calloc_Or_Fail(static_cast<std::size_t>(num_taps), sizeof(double), "New_FirFilter"));
  std::copy(taps, taps + num_taps, filter.taps);
  filter.write_pos = static_cast<int*>(Calloc_Or_Fail(1, sizeof(int), "New_FirFilter"));
  filter.history = static_cast<double*>(
      Calloc_Or_Fail(static_cast<std::size_t>(filter.history_length), sizeof(double), "New_FirFilter"));
  return filter;
}

// Sample by sample: each input is stored before the taps read the history,
// and the slot it overwrites held the input history_length samples back,
// which no tap reaches; the input is read before its output is written, so
// in == out is safe.
void Run_FirFilter(const double* input, int count, FirFilter filter, int reset, double* output) {
  int pos = *filter.write_pos;
  for (int i = 0; i < count; ++i) output[i] = Step_FirFilter(filter, &pos, input[i]);
  if (reset != 0) {
    pos = 0;
    std::fill(filter.history, filter.history + filter.history_length, 0.0);
  }
  *filter.write_pos = pos;
}

void Free_FirFilter(FirFilter filter) {
  std::free(filter.taps);
  std::free(filter.write_pos);
  std::free(filter.history);
}

}  // namespace corvane
