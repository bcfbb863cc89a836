// Internal to LowPass2 and Pulse3: the one run recurrence of both sections.
//
// For order N, per input sample:
//   x_history <- (x[n], x[n-1], ..., x[n-N])       newest first
//   sum = 0.0; sum = b[j] x_history[j] + sum,      j = 0 .. N ascending
//              sum = a[j-1] y_history[j-1] + sum,  j = 1 .. N ascending
//   y_history <- (sum, y[n-1], ..., y[n-N+1]);     output = sum
// A non-zero reset clears both histories after the block (also for count 0).
// x_history holds N + 1 doubles, y_history N. in == out allowed.
#ifndef CORVANE_BLOCKS_REPEATED_POLE_RUN_H
#define CORVANE_BLOCKS_REPEATED_POLE_RUN_H

namespace corvane {
namespace internal {

template <int N>
void Run_Repeated_Pole(const double (&b)[N + 1], const double (&a)[N], double* x_history, double* y_history,
                       const double* input, int count, int reset, double* output) {
  // The histories are worked on in locals and written back once per block.
  double x[N + 1];
  double y[N];
  for (int k = 0; k <= N; ++k) x[k] = x_history[k];
  for (int k = 0; k < N; ++k) y[k] = y_history[k];
  for (int i = 0; i < count; ++i) {
    for (int k = N; k > 0; --k) x[k] = x[k - 1];
    x[0] = input[i];
    double sum = 0.0;
    for (int j = 0; j <= N; ++j) sum = b[j] * x[j] + sum;
    for (int j = 1; j <= N; ++j) sum = a[j - 1] * y[j - 1] + sum;
    for (int k = N - 1; k > 0; --k) y[k] = y[k - 1];
    y[0] = sum;
    output[i] = sum;
  }
  for (int k = 0; k <= N; ++k) x_history[k] = reset != 0 ? 0.0 : x[k];
  for (int k = 0; k < N; ++k) y_history[k] = reset != 0 ? 0.0 : y[k];
}

}  // namespace internal
}  // namespace corvane

#endif  // CORVANE_BLOCKS_REPEATED_POLE_RUN_H
