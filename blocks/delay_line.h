// DelayLine: whole-sample delay.
//
//   y[i] = x[i - D],   D = length - 1 [samples]
//
// x is the input stream counted across calls (0.0 before the first sample or
// the last reset). D is delay / sample_interval rounded to the nearest integer,
// an exact half rounded down: length is the smallest n >= 0 with
// n >= delay / sample_interval + 0.5 (ratio 3 -> D 3, 2.5 -> D 2, 2.6 -> D 3).
//
// State: buffer, a circular buffer of `length` input samples; *write_pos is
// the slot the next input goes to (0 .. length - 1). Both live behind
// pointers, so copies of a record share one state.
// in == out allowed. A non-zero reset clears the buffer and the position after
// the block (also for count 0). A count of 0 or less writes nothing.
// Construction takes two heap blocks; a failed allocation ends in Fatal_Error.
// Limit: a ratio of -0.5 or less, or one that is not a number, gives length 1 (no delay).
// Limit: a ratio + 0.5 above 2147483647 (also +inf) cannot be held and ends in Fatal_Error.
#ifndef CORVANE_BLOCKS_DELAY_LINE_H
#define CORVANE_BLOCKS_DELAY_LINE_H

namespace corvane {

struct DelayLine {
  int length;      // circular-buffer slots: delay [samples] + 1, >= 1
  int* write_pos;  // one heap cell
  double* buffer;  // length doubles
};

// delay and sample_interval in the same unit ([s]); only their ratio counts.
DelayLine New_DelayLine(double delay, double sample_interval);
void Run_DelayLine(const double* input, int count, DelayLine line, int reset, double* output);
void Free_DelayLine(DelayLine line);

}  // namespace corvane

#endif  // CORVANE_BLOCKS_DELAY_LINE_H
