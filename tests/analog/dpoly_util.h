// Helpers shared by the analog tests: a Dpoly made from a list of
// coefficients, and its coefficients read back as a vector.
#ifndef CORVANE_TESTS_ANALOG_DPOLY_UTIL_H
#define CORVANE_TESTS_ANALOG_DPOLY_UTIL_H

#include <cstddef>
#include <vector>

#include "analog/dpoly.h"

namespace corvane::testing_util {

// A Dpoly holding the given coefficients (empty for an empty list); the
// caller releases it with Free_Dpoly.
inline Dpoly Make(const std::vector<double>& values) {
  Dpoly p{0, nullptr};
  New_Dpoly(&p, static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) p.coeffs[i] = values[i];
  return p;
}

// Releases *p and makes it hold the given coefficients.
inline void Set(Dpoly* p, const std::vector<double>& values) {
  Free_Dpoly(p);
  *p = Make(values);
}

inline std::vector<double> Values(Dpoly p) { return std::vector<double>(p.coeffs, p.coeffs + p.poly_length); }

}  // namespace corvane::testing_util

#endif  // CORVANE_TESTS_ANALOG_DPOLY_UTIL_H
