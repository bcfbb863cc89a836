#include "blocks/fir_filter.h"

#include <algorithm>
#include <cstdlib>

#include "base/array_alloc.h"

namespace corvane {

int Try_New_FirFilter(int samples_per_bit, int num_taps, int spare, const double* taps, FirFilter* filter,
                      AllocShortfall* shortfall) {
  filter->samples_per_bit = samples_per_bit;
  filter->num_taps = num_taps;
  filter->spare = spare;
  filter->history_length = samples_per_bit * num_taps;
  filter->taps = static_cast<double*>(
      Try_Calloc(static_cast<std::size_t>(num_taps), sizeof(double), "the FIR taps", shortfall));
  filter->write_pos = nullptr;
  filter->history = nullptr;
  if (filter->taps != nullptr) {
    filter->write_pos = static_cast<int*>(Try_Calloc(1, sizeof(int), "the FIR write position", shortfall));
  }
  if (filter->write_pos != nullptr) {
    filter->history = static_cast<double*>(Try_Calloc(static_cast<std::size_t>(filter->history_length),
                                                      sizeof(double), "the FIR history", shortfall));
  }
  if (filter->history == nullptr) {
    Free_FirFilter(*filter);
    filter->taps = nullptr;
    filter->write_pos = nullptr;
    return 0;
  }
  std::copy(taps, taps + num_taps, filter->taps);
  return 1;
}

FirFilter New_FirFilter(int samples_per_bit, int num_taps, int spare, const double* taps) {
  FirFilter filter;
  if (Try_New_FirFilter(samples_per_bit, num_taps, spare, taps, &filter, nullptr) == 0) {
    Fatal_Error("allocation failure in New_FirFilter()");
  }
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
