#include "blocks/delay_line.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/array_alloc.h"

namespace corvane {

namespace {

constexpr const char* kConstructor = "New_DelayLine";

// The smallest n >= 0 with n >= t, t = ratio + 0.5: what counting n up from 0
// while t > n gives, found directly so that huge ratios cost nothing. Every n
// up to INT_MAX is exact in double, so ceil(t) is that n whenever t > 0. A t
// of 0 or less, or NaN, ends the count at 0; such a line still gets one slot.
int Line_Length(double delay, double sample_interval) {
  const double t = delay / sample_interval + 0.5;
  if (!(t > 0.0)) return 1;
  const double n = std::ceil(t);
  if (n > static_cast<double>(INT_MAX)) Fatal_Error("allocation failure in New_DelayLine()");
  return static_cast<int>(n);
}

}  // namespace

DelayLine New_DelayLine(double delay, double sample_interval) {
  DelayLine line;
  line.length = Line_Length(delay, sample_interval);
  line.write_pos = static_cast<int*>(Calloc_Or_Fail(1, sizeof(int), kConstructor));
  line.buffer = static_cast<double*>(
      Calloc_Or_Fail(static_cast<std::size_t>(line.length), sizeof(double), kConstructor));
  return line;
}

void Run_DelayLine(const double* input, int count, DelayLine line, int reset, double* output) {
  double* const buffer = line.buffer;
  const int length = line.length;
  int p = *line.write_pos;
  for (int i = 0; i < count; ++i) {
    // Store x[i], step on, and read the slot written next: x[i - (length - 1)].
    buffer[p] = input[i];
    p = p + 1 == length ? 0 : p + 1;
    output[i] = buffer[p];
  }
  *line.write_pos = p;
  if (reset != 0) {
    *line.write_pos = 0;
    for (int k = 0; k < length; ++k) buffer[k] = 0.0;
  }
}

void Free_DelayLine(DelayLine line) {
  std::free(line.write_pos);
  std::free(line.buffer);
}

}  // namespace corvane
