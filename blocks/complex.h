// Complex: a complex value of two doubles, its arithmetic, and two in-place
// operations on complex arrays (element-wise sum, truncated convolution).
//
//   Add  (a.re + b.re, a.im + b.im)        Sub  (a.re - b.re, a.im - b.im)
//   Mul  (a.re b.re - a.im b.im, a.re b.im + a.im b.re)
//   Div  d = b.re b.re + b.im b.im; ((a.re b.re + a.im b.im) / d, (a.im b.re - a.re b.im) / d)
//   Abs  sqrt(re re + im im)               Exp  (e^a.re cos a.im, e^a.re sin a.im)
//
// Textbook formulas, no scaling against overflow or underflow; division by
// (0, 0) gives the floating-point results of 0/0 and x/0. The scalar routines
// allocate nothing.
#ifndef CORVANE_BLOCKS_COMPLEX_H
#define CORVANE_BLOCKS_COMPLEX_H

namespace corvane {

struct Complex {
  double re;
  double im;
};

Complex Make_Complex(double re, double im);
Complex Add_Complex(Complex a, Complex b);
Complex Sub_Complex(Complex a, Complex b);
Complex Mul_Complex(Complex a, Complex b);
Complex Div_Complex(Complex a, Complex b);
double Abs_Complex(double re, double im);
Complex Exp_Complex(Complex a);

// a[i] = a[i] + b[i] for i below both counts; a's later entries are unchanged.
void Add_Complex_Array(Complex* a, int count_a, const Complex* b, int count_b);

// a becomes the first count_a terms of the linear convolution a * b:
//   a'[k] = sum of a[i] b[j] over i + j = k, accumulated from (0, 0) in rising
//   i, then rising j (one Mul_Complex and one Add_Complex per term).
// Terms at k >= count_a are dropped; count_b <= 0 makes a all zeros. b may be a.
// Takes one heap scratch array of count_a values per call; a failed allocation
// ends in Fatal_Error. A count_a of 0 or less does nothing.
void Conv_Complex_Array(Complex* a, int count_a, const Complex* b, int count_b);

}  // namespace corvane

#endif  // CORVANE_BLOCKS_COMPLEX_H
