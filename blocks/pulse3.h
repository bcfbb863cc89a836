// Pulse3: third-order section with a triple pole and zero gain at DC; a step
// in gives one pulse out, peaking near sample 1 / w at about gain / 2.
//
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + b3 x[n-3]
//        + a1 y[n-1] + a2 y[n-2] + a3 y[n-3]
//   w = (u / 0.431) / v,  K = (1 - e^(-w/2)) (gain 2.71828) / 2
//   b0 = e^(-w/2) K,  b1 = (e^(-w) - e^(-w/2) - e^(-3w/2)) K,
//   b2 = (e^(-3w/2) - e^(-w) - e^(-2w)) K,  b3 = e^(-2w) K
//   a1 = 3 e^(-w),  a2 = -3 e^(-2w),  a3 = e^(-3w)
//
// The denominator is 1 - a1 z^-1 - a2 z^-2 - a3 z^-3 = (1 - e^(-w) z^-1)^3;
// b0 + b1 + b2 + b3 = 0, so the numerator holds a factor (1 - z^-1). Per
// sample the sum starts at 0.0 and adds b0 x[n] .. b3 x[n-3], then
// a1 y[n-1] .. a3 y[n-3], each as sum = c * h + sum.
//
// State: x_history (4 doubles: x[n] .. x[n-3], newest first) and y_history
// (3 doubles: y[n-1] .. y[n-3]), heap storage shared by all copies of a
// record. The coefficients never change after construction.
// in == out allowed. A non-zero reset clears both histories after the block
// (also for count 0). A count of 0 or less writes nothing.
// Construction takes two heap blocks; a failed allocation ends in Fatal_Error.
// Limit: u / v must be finite and >= 0 (v != 0); otherwise the output is not finite or grows without bound.
#ifndef CORVANE_BLOCKS_PULSE3_H
#define CORVANE_BLOCKS_PULSE3_H

namespace corvane {

struct Pulse3 {
  double b0, b1, b2, b3;  // feed-forward: x[n] .. x[n-3]
  double a1, a2, a3;      // feedback: y[n-1] .. y[n-3]
  double* x_history;      // 4 doubles, newest first
  double* y_history;      // 3 doubles, newest first
};

// u and v in the same unit; only u / v enters, setting the pole. gain scales
// the pulse (peak about gain / 2).
Pulse3 New_Pulse3(double u, double gain, double v);
void Run_Pulse3(const double* input, int count, Pulse3 section, int reset, double* output);
void Free_Pulse3(Pulse3 section);

}  // namespace corvane

#endif  // CORVANE_BLOCKS_PULSE3_H
