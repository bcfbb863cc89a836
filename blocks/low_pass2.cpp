#include "blocks/low_pass2.h"

#include <cmath>
#include <cstdlib>

#include "base/array_alloc.h"
#include "blocks/repeated_pole_run.h"

namespace corvane {

LowPass2 New_LowPass2(double u, double v) {
  LowPass2 section;
  const double w = u / v + u / v;
  const double q = std::exp(-w / 2.0);
  const double m = (1.0 - q) * (1.0 - q);
  section.b0 = m;
  section.b1 = 2.0 * m * q;
  section.b2 = std::exp(-w) * m;
  section.a1 = 2.0 * std::exp(-w);
  section.a2 = -std::exp(-2.0 * w);
  section.x_history = static_cast<double*>(Calloc_Or_Fail(3, sizeof(double), "New_LowPass2"));
  section.y_history = static_cast<double*>(Calloc_Or_Fail(2, sizeof(double), "New_LowPass2"));
  return section;
}

void Run_LowPass2(const double* input, int count, LowPass2 section, int reset, double* output) {
  const double b[3] = {section.b0, section.b1, section.b2};
  const double a[2] = {section.a1, section.a2};
  internal::Run_Repeated_Pole<2>(b, a, section.x_history, section.y_history, input, count, reset, output);
}

void Free_LowPass2(LowPass2 section) {
  std::free(section.x_history);
  std::free(section.y_history);
}

}  // namespace corvane
