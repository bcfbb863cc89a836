// Helpers shared by the model tests: the two conversions of the statistical flow written out sample by sample (the
// running area stored before each sample is added; the differentiator's edge
// rule as an explicit clamp), independent of model/step_conversion.cpp.
#ifndef CORVANE_TESTS_TX_MODEL_REFERENCE_H
#define CORVANE_TESTS_TX_MODEL_REFERENCE_H

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane {
namespace testing_util {

// Centred step of 2n samples [V] from an impulse response of n samples [V/s].
inline std::vector<double> ReferenceStep(const std::vector<double>& impulse, double dt) {
  const std::size_t n = impulse.size();
  std::vector<double> step(2 * n, 0.0);
  double area = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    step[n + k] = area;
    area = impulse[k] * dt + area;
  }
  for (double& x : step) x = x - area / 2.0;
  return step;
}

// Impulse response of n samples [V/s] from the second half of a step of 2n samples [V].
inline std::vector<double> ReferenceImpulse(const std::vector<double>& step, double dt) {
  const int n = static_cast<int>(step.size() / 2);
  const auto s = [&](int k) { return step[static_cast<std::size_t>(n + std::clamp(k, 0, n - 1))]; };
  std::vector<double> impulse(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    impulse[static_cast<std::size_t>(i)] =
        (0.59 * (s(i + 1) - s(i - 1)) + (-0.03) * (s(i + 3) - s(i - 3))) / dt;
  }
  return impulse;
}

}  // namespace testing_util
}  // namespace corvane

#endif  // CORVANE_TESTS_TX_MODEL_REFERENCE_H
