#include "blocks/complex.h"

#include <cmath>
#include <cstdlib>

#include "base/array_alloc.h"

namespace corvane {

Complex Make_Complex(double re, double im) { return Complex{re, im}; }

Complex Add_Complex(Complex a, Complex b) { return Complex{a.re + b.re, a.im + b.im}; }

Complex Sub_Complex(Complex a, Complex b) { return Complex{a.re - b.re, a.im - b.im}; }

Complex Mul_Complex(Complex a, Complex b) {
  return Complex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

Complex Div_Complex(Complex a, Complex b) {
  const double d = b.re * b.re + b.im * b.im;
  return Complex{(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

double Abs_Complex(double re, double im) { return std::sqrt(re * re + im * im); }

Complex Exp_Complex(Complex a) {
  const double magnitude = std::exp(a.re);
  return Complex{magnitude * std::cos(a.im), magnitude * std::sin(a.im)};
}

void Add_Complex_Array(Complex* a, int count_a, const Complex* b, int count_b) {
  const int n = count_a < count_b ? count_a : count_b;
  for (int i = 0; i < n; ++i) a[i] = Add_Complex(a[i], b[i]);
}

void Conv_Complex_Array(Complex* a, int count_a, const Complex* b, int count_b) {
  if (count_a <= 0) return;
  // Calloc's all-zero bits are (+0.0, +0.0), the value Make_Complex(0, 0) gives.
  Complex* const scratch = static_cast<Complex*>(
      Calloc_Or_Fail(static_cast<std::size_t>(count_a), sizeof(Complex), "Conv_Complex_Array"));
  for (int i = 0; i < count_a; ++i) {
    const int j_end = count_b < count_a - i ? count_b : count_a - i;
    // scratch[i + j] += a[i] b[j], j rising.
    for (int j = 0; j < j_end; ++j) scratch[i + j] = Add_Complex(scratch[i + j], Mul_Complex(a[i], b[j]));
  }
  for (int k = 0; k < count_a; ++k) a[k] = scratch[k];
  std::free(scratch);
}

}  // namespace corvane
