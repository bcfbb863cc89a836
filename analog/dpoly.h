// Dpoly: a real polynomial held as a count and a coefficient array.
//
// The routines fix no coefficient order and work index by index. Users store
// s-domain polynomials highest power first (index 0 = highest power of s) and
// z-domain polynomials by rising delay (index i = coefficient of z^-i).
//
// Ownership: a Dpoly with poly_length > 0 owns coeffs, obtained as
// dvector(0, poly_length - 1). Copying the record copies the reference only.
// An empty Dpoly has poly_length 0 and coeffs == nullptr.
//
// Operands are passed by value and only read. A result is passed by pointer
// and resized by one rule: a result of the wrong length is released with
// Free_Dpoly and made afresh (zeros) with New_Dpoly; one of the right length
// keeps its array and is overwritten. A result must not share its array with
// an operand.
//
// Misuse prints a one-line message to standard output and carries on without
// computing the result: a negative length,
//   "Error in routine 'New_Dpoly': 'poly_length' is not >= 0 \n"
// (also Mult_Dpoly of two empty operands), and unequal lengths in
// Elem_Prod_Dpoly or Inner_Prod_Dpoly,
//   "x.poly_length must equal y.poly_length in routine 'Inner_Prod_Dpoly'\n".
// A failed allocation ends the process through dvector's Fatal_Error; the
// Try_ variants below (for constructors that must fail softly, see
// base/soft_alloc.h) return 0 instead. All
// working values are local to each call: the routines may run on any thread
// on polynomials that no other thread writes.
#ifndef CORVANE_ANALOG_DPOLY_H
#define CORVANE_ANALOG_DPOLY_H

#include "base/soft_alloc.h"

namespace corvane {

struct Dpoly {
  int poly_length;  // number of coefficients, >= 0
  double* coeffs;   // indices 0 .. poly_length - 1, or nullptr when empty
};

// Makes p hold n coefficients, all 0.0 (n == 0: empty). Does not release what
// p held before. n < 0 prints a message and leaves p unchanged.
void New_Dpoly(Dpoly* p, int n);
// Releases p's array (when poly_length > 0) and leaves p empty.
void Free_Dpoly(Dpoly* p);
// result = x.
void Copy_Dpoly(Dpoly x, Dpoly* result);
// result = 1 (one coefficient).
void One_Dpoly(Dpoly* result);
// result[i] = x[i] + y[i], index 0 aligned, a missing coefficient counting 0.
void Add_Dpoly(Dpoly x, Dpoly y, Dpoly* result);
// result = x * y, full convolution, length |x| + |y| - 1, cleared first
// when its array is kept; outer loop over x, inner over y:
// result[i + j] = x[i] * y[j] + result[i + j].
void Mult_Dpoly(Dpoly x, Dpoly y, Dpoly* result);
// result[i] = x[i] * y[i]; lengths must be equal (else prints, and the
// result keeps the length of x, uncomputed).
void Elem_Prod_Dpoly(Dpoly x, Dpoly y, Dpoly* result);
// Sum over i from start to L - 1 of x[i] * y[(i + offset) mod L], in rising
// i from 0.0 (sum = x[i] * y[j] + sum); lengths must be equal (else prints
// and returns 0.0). start and start + offset must not be negative; a start of
// L or more gives 0.0.
double Inner_Prod_Dpoly(Dpoly x, Dpoly y, int start, int offset);
// Prints "Poly length is %i, with coeffs " and each coefficient as "%.5g  ".
void Print_Dpoly(Dpoly x);

// Non-fatal variants: each does what its namesake does (which is the variant
// followed by Fatal_Error("allocation failure in dvector()") on 0) and returns
// 1, or 0 when a fresh coefficient array could not be had; the result is then
// left empty (releasable) and *shortfall (when not null) names the block. A
// negative length is not a shortage: it prints and returns 1.
int Try_New_Dpoly(Dpoly* p, int n, AllocShortfall* shortfall);
int Try_Copy_Dpoly(Dpoly x, Dpoly* result, AllocShortfall* shortfall);
int Try_One_Dpoly(Dpoly* result, AllocShortfall* shortfall);
int Try_Add_Dpoly(Dpoly x, Dpoly y, Dpoly* result, AllocShortfall* shortfall);
int Try_Mult_Dpoly(Dpoly x, Dpoly y, Dpoly* result, AllocShortfall* shortfall);

}  // namespace corvane

#endif  // CORVANE_ANALOG_DPOLY_H
