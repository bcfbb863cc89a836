// The argument checks of a model's AMI_Init: the impulse matrix, row_size,
// sample_interval, bit_time and the samples per bit they give, against the
// limits one model serves. Every fault appends one line to the message,
//   "**Error** AMI_Init: <argument> <value> ...\n"
// naming the argument and its value; the wording of the samples-per-bit
// line and the spelling of reals are the model's (InitLimits).
#ifndef CORVANE_AMI_INIT_CHECKS_H
#define CORVANE_AMI_INIT_CHECKS_H

#include <cstdint>

namespace corvane {

// How a refusal spells a real value.
enum class RealSpelling {
  kPortable,  // Format_Real: the same text on every platform
  kRuntime,   // the C runtime's "%g" (a NaN's sign is the runtime's)
};

// What one model's AMI_Init serves.
struct InitLimits {
  long max_row_size;            // row_size above it is refused
  const char* row_size_reason;  // follows "exceeds <max>" in the line, e.g. " (why)"; "" for none
  long min_samples_per_bit;     // at least 1
  long max_samples_per_bit;
  // Null: a count of 0 is "gives 0 samples per bit" and one above the
  // maximum "gives more than <max> samples per bit". Otherwise a count
  // outside the range is "gives fewer|more samples per bit than the <min> to
  // <max> <served_by> serves".
  const char* served_by;
  RealSpelling reals;
};

// Samples per bit for a ratio bit_time / sample_interval: the smallest
// n >= 0 with n >= ratio - 0.5 (the ratio rounded to nearest, an exact half
// down); 0 for a ratio of at most 0.5 or NaN, max_samples_per_bit + 1 for
// any count above max_samples_per_bit.
std::int64_t Samples_Per_Bit(double ratio, long max_samples_per_bit);

// The checks, in a fixed order (row_size, impulse_matrix, sample_interval,
// bit_time, samples per bit). 1 with *samples_per_bit set when every
// argument is servable; 0 with one line per fault appended to *message
// otherwise.
int Check_Init_Arguments(const InitLimits& limits, const double* impulse_matrix, long row_size,
                         double sample_interval, double bit_time, int* samples_per_bit, char** message);

}  // namespace corvane

#endif  // CORVANE_AMI_INIT_CHECKS_H
