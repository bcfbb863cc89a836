#include "tx/step_conversion.h"

#include <algorithm>

namespace corvane {

void Impulse_To_Step(double* step, const double* impulse, int n, double dt) {
  double r = 0.0;
  for (int k = 0; k < n; ++k) {
    step[k] = 0.0;
    step[n + k] = r;
    r = impulse[k] * dt + r;
  }
  const double h = r / 2.0;
  for (int i = 0; i < 2 * n; ++i) step[i] = step[i] - h;
}

namespace {

// One output of the differentiator from the six samples it reaches.
inline double Derivative(double next1, double prev1, double next3, double prev3, double dt) {
  return (0.59 * (next1 - prev1) + (-0.03) * (next3 - prev3)) / dt;
}

// An output whose reach may leave the half: indices clamped to 0 .. n-1.
inline double Edge_Derivative(const double* s, int n, int i, double dt) {
  const auto at = [s, n](int k) { return s[std::clamp(k, 0, n - 1)]; };
  return Derivative(at(i + 1), at(i - 1), at(i + 3), at(i - 3), dt);
}

}  // namespace

void Step_To_Impulse(double* impulse, const double* step, int n, double dt) {
  const double* s = step + n;
  // Outputs 3 .. n-4 reach only inside the half; the first and last three
  // (all of them when n < 7) take the edge rule.
  const int inner_end = n - 3;
  const int head_end = std::min(3, n);
  for (int i = 0; i < head_end; ++i) impulse[i] = Edge_Derivative(s, n, i, dt);
  for (int i = 3; i < inner_end; ++i) impulse[i] = Derivative(s[i + 1], s[i - 1], s[i + 3], s[i - 3], dt);
  for (int i = std::max(inner_end, head_end); i < n; ++i) impulse[i] = Edge_Derivative(s, n, i, dt);
}

}  // namespace corvane
