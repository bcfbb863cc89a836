// Transfer functions evaluated directly, as independent references for the
// analog tests: an s-domain polynomial (highest power first) at a complex s,
// and a z-domain one (index i the coefficient of z^-i) at a complex z.
#ifndef CORVANE_TESTS_COMMON_TRANSFER_FUNCTION_H
#define CORVANE_TESTS_COMMON_TRANSFER_FUNCTION_H

#include <complex>
#include <cstddef>
#include <vector>

#include "analog/dpoly.h"

namespace corvane::testing_util {

// p[0] s^(n-1) + ... + p[n-1], by Horner's rule.
inline std::complex<double> Eval_S(const double* p, int length, std::complex<double> s) {
  std::complex<double> v = 0.0;
  for (int i = 0; i < length; ++i) v = v * s + p[i];
  return v;
}
inline std::complex<double> Eval_S(const std::vector<double>& p, std::complex<double> s) {
  return Eval_S(p.data(), static_cast<int>(p.size()), s);
}

// c[0] + c[1] z^-1 + ... + c[n-1] z^-(n-1), term by term.
inline std::complex<double> Eval_Z(const double* c, int length, std::complex<double> z) {
  std::complex<double> v = 0.0;
  for (int i = 0; i < length; ++i) v += c[i] * std::pow(z, -i);
  return v;
}
inline std::complex<double> Eval_Z(Dpoly p, std::complex<double> z) {
  return Eval_Z(p.coeffs, p.poly_length, z);
}

}  // namespace corvane::testing_util

#endif  // CORVANE_TESTS_COMMON_TRANSFER_FUNCTION_H
