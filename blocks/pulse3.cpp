#include "blocks/pulse3.h"

#include <cmath>
#include <cstdlib>

#include "base/array_alloc.h"
#include "blocks/repeated_pole_run.h"

namespace corvane {

Pulse3 New_Pulse3(double u, double gain, double v) {
  Pulse3 section;
  const double w = (u / 0.431) / v;
  const double k = (1.0 - std::exp(-w / 2.0)) * (gain * 2.71828) / 2.0;
  // Each exponential is evaluated on its own argument, not as a power of another.
  section.b0 = std::exp(-w / 2.0) * k;
  section.b1 = (std::exp(-w) - std::exp(-w / 2.0) - std::exp(-3.0 * w / 2.0)) * k;
  section.b2 = (std::exp(-3.0 * w / 2.0) - std::exp(-w) - std::exp(-2.0 * w)) * k;
  section.b3 = std::exp(-2.0 * w) * k;
  section.a1 = 3.0 * std::exp(-w);
  section.a2 = -3.0 * std::exp(-2.0 * w);
  section.a3 = std::exp(-3.0 * w);
  section.x_history = static_cast<double*>(Calloc_Or_Fail(4, sizeof(double), "New_Pulse3"));
  section.y_history = static_cast<double*>(Calloc_Or_Fail(3, sizeof(double), "New_Pulse3"));
  return section;
}

void Run_Pulse3(const double* input, int count, Pulse3 section, int reset, double* output) {
  const double b[4] = {section.b0, section.b1, section.b2, section.b3};
  const double a[3] = {section.a1, section.a2, section.a3};
  internal::Run_Repeated_Pole<3>(b, a, section.x_history, section.y_history, input, count, reset, output);
}

void Free_Pulse3(Pulse3 section) {
  std::free(section.x_history);
  std::free(section.y_history);
}

}  // namespace corvane
