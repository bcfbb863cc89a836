// LowPass2: second-order low-pass section with a double pole, unit gain at DC.
//
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2]
//   H(z) = (1 - q)^2 (1 + q z^-1)^2 / (1 - q^2 z^-1)^2,   q = exp(-u / v)
//
// The feedback coefficients are added: the denominator is 1 - a1 z^-1 - a2 z^-2.
// Per sample the sum starts at 0.0 and adds b0 x[n], b1 x[n-1], b2 x[n-2],
// then a1 y[n-1], a2 y[n-2], each as sum = c * h + sum.
//
// State: x_history (3 doubles: x[n], x[n-1], x[n-2], newest first) and
// y_history (2 doubles: y[n-1], y[n-2]), heap storage shared by all copies of
// a record. The coefficients never change after construction.
// in == out allowed. A non-zero reset clears both histories after the block
// (also for count 0). A count of 0 or less writes nothing.
// Construction takes two heap blocks; a failed allocation ends in Fatal_Error.
// Limit: u / v must be finite and >= 0 (v != 0); otherwise the output is not finite or grows without bound.
#ifndef CORVANE_BLOCKS_LOW_PASS2_H
#define CORVANE_BLOCKS_LOW_PASS2_H

namespace corvane {

struct LowPass2 {
  double b0, b1, b2;  // feed-forward: x[n], x[n-1], x[n-2]
  double a1, a2;      // feedback: y[n-1], y[n-2]
  double* x_history;  // 3 doubles, newest first
  double* y_history;  // 2 doubles, newest first
};

// u and v in the same unit (e.g. [s] and [s]); only u / v enters, setting the pole.
LowPass2 New_LowPass2(double u, double v);
void Run_LowPass2(const double* input, int count, LowPass2 section, int reset, double* output);
void Free_LowPass2(LowPass2 section);

}  // namespace corvane

#endif  // CORVANE_BLOCKS_LOW_PASS2_H
