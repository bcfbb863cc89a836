#include "blocks/fir_filter.h"

#include <algorithm>
#include <cstdlib>

#include "analog/array_alloc.h"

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

// The block is cut into runs in which neither the write slot nor any tap's
// read slot wraps around the end of the history. The K read slots of a sample
// are the K residues of pos modulo N, one per bit of the history, so a run is
// at most N samples long: no slot is written and then read for its older
// value within one run. Each run therefore stores its inputs first and then
// accumulates tap by tap over contiguous slices, which keeps the per-output
// order sum = taps[j] * x + sum (ascending j, from 0.0) with no modulo.
void Run_FirFilter(const double* input, int count, FirFilter filter, int reset, double* output) {
  const int spacing = filter.samples_per_bit;
  const int num_taps = filter.num_taps;
  const int length = filter.history_length;
  const double* taps = filter.taps;
  double* history = filter.history;
  int pos = *filter.write_pos;

  for (int done = 0; done < count;) {
    int run = std::min(count - done, length - pos);
    int read = pos;
    for (int j = 1; j < num_taps; ++j) {
      read -= spacing;
      if (read < 0) read += length;
      run = std::min(run, length - read);
    }

    std::copy(input + done, input + done + run, history + pos);
    double* out = output + done;
    const double* slice = history + pos;
    const double tap0 = taps[0];
    for (int i = 0; i < run; ++i) out[i] = tap0 * slice[i] + 0.0;
    read = pos;
    for (int j = 1; j < num_taps; ++j) {
      read -= spacing;
      if (read < 0) read += length;
      slice = history + read;
      const double tap = taps[j];
      for (int i = 0; i < run; ++i) out[i] = tap * slice[i] + out[i];
    }

    pos += run;
    if (pos == length) pos = 0;
    done += run;
  }

  if (reset != 0) {
    pos = 0;
    std::fill(history, history + length, 0.0);
  }
  *filter.write_pos = pos;
}

void Free_FirFilter(FirFilter filter) {
  std::free(filter.taps);
  std::free(filter.write_pos);
  std::free(filter.history);
}

}  // namespace corvane
