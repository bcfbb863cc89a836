#include "analog/dpoly.h"

#include <cstdio>
#include <cstring>

#include "base/array_alloc.h"
#include "base/soft_alloc.h"

namespace corvane {

namespace {

constexpr const char* kLengthMismatch =
    "x.poly_length must equal y.poly_length in routine 'Inner_Prod_Dpoly'\n";

constexpr const char* kDvectorFailure = "allocation failure in dvector()";

// The fatal routines are their Try_ variants followed by dvector's fatal
// error, so that both compute the same bits.
void Or_Fatal(int ok) {
  if (ok == 0) Fatal_Error(kDvectorFailure);
}

// The resizing rule of every routine with a result: a result of another length
// is released and made afresh with zeros; one of length m keeps its array.
// *kept tells whether the array was kept (its values are then stale). 0 when
// the fresh array could not be had (the result is then empty).
int Try_Resize_Dpoly(Dpoly* result, int m, bool* kept, AllocShortfall* shortfall) {
  *kept = result->poly_length == m;
  if (*kept) return 1;
  Free_Dpoly(result);
  return Try_New_Dpoly(result, m, shortfall);
}

}  // namespace

int Try_New_Dpoly(Dpoly* p, int n, AllocShortfall* shortfall) {
  if (n < 0) {
    std::fputs("Error in routine 'New_Dpoly': 'poly_length' is not >= 0 \n", stdout);
    return 1;
  }
  if (n == 0) {
    p->poly_length = 0;
    p->coeffs = nullptr;
    return 1;
  }
  double* coeffs = Try_dvector(0, n - 1);
  if (coeffs == nullptr) {
    Note_Shortfall(shortfall, "a polynomial's coefficients", static_cast<std::uint64_t>(n) + 1,
                   sizeof(double));
    p->poly_length = 0;
    p->coeffs = nullptr;
    return 0;
  }
  p->poly_length = n;
  p->coeffs = coeffs;
  for (int i = 0; i < n; ++i) p->coeffs[i] = 0.0;
  return 1;
}

void New_Dpoly(Dpoly* p, int n) { Or_Fatal(Try_New_Dpoly(p, n, nullptr)); }

void Free_Dpoly(Dpoly* p) {
  if (p->poly_length <= 0) return;
  Release_dvector(p->coeffs, 0, p->poly_length - 1);
  p->poly_length = 0;
  p->coeffs = nullptr;
}

int Try_Copy_Dpoly(Dpoly x, Dpoly* result, AllocShortfall* shortfall) {
  bool kept = false;
  if (Try_Resize_Dpoly(result, x.poly_length, &kept, shortfall) == 0) return 0;
  if (x.poly_length > 0) std::memmove(result->coeffs, x.coeffs, sizeof(double) * x.poly_length);
  return 1;
}

void Copy_Dpoly(Dpoly x, Dpoly* result) { Or_Fatal(Try_Copy_Dpoly(x, result, nullptr)); }

int Try_One_Dpoly(Dpoly* result, AllocShortfall* shortfall) {
  bool kept = false;
  if (Try_Resize_Dpoly(result, 1, &kept, shortfall) == 0) return 0;
  result->coeffs[0] = 1.0;
  return 1;
}

void One_Dpoly(Dpoly* result) { Or_Fatal(Try_One_Dpoly(result, nullptr)); }

int Try_Add_Dpoly(Dpoly x, Dpoly y, Dpoly* result, AllocShortfall* shortfall) {
  // The longer operand is copied and the shorter one added onto it, index 0
  // of both aligned.
  const Dpoly& longer = x.poly_length >= y.poly_length ? x : y;
  const Dpoly& shorter = x.poly_length >= y.poly_length ? y : x;
  if (Try_Copy_Dpoly(longer, result, shortfall) == 0) return 0;
  for (int i = 0; i < shorter.poly_length; ++i) result->coeffs[i] += shorter.coeffs[i];
  return 1;
}

void Add_Dpoly(Dpoly x, Dpoly y, Dpoly* result) { Or_Fatal(Try_Add_Dpoly(x, y, result, nullptr)); }

int Try_Mult_Dpoly(Dpoly x, Dpoly y, Dpoly* result, AllocShortfall* shortfall) {
  const int m = x.poly_length + y.poly_length - 1;
  bool kept = false;
  if (Try_Resize_Dpoly(result, m, &kept, shortfall) == 0) return 0;
  if (kept) {
    for (int k = 0; k < m; ++k) result->coeffs[k] = 0.0;
  }
  // Two empty operands ask for length -1: New_Dpoly has reported it and the
  // result is empty; the loops below then see no coefficients.
  double* r = result->coeffs;
  for (int i = 0; i < x.poly_length; ++i) {
    const double xi = x.coeffs[i];
    for (int j = 0; j < y.poly_length; ++j) r[i + j] = xi * y.coeffs[j] + r[i + j];
  }
  return 1;
}

void Mult_Dpoly(Dpoly x, Dpoly y, Dpoly* result) { Or_Fatal(Try_Mult_Dpoly(x, y, result, nullptr)); }

void Elem_Prod_Dpoly(Dpoly x, Dpoly y, Dpoly* result) {
  bool kept = false;
  Or_Fatal(Try_Resize_Dpoly(result, x.poly_length, &kept, nullptr));
  if (x.poly_length != y.poly_length) {
    std::fputs(kLengthMismatch, stdout);
    return;
  }
  for (int i = 0; i < x.poly_length; ++i) result->coeffs[i] = x.coeffs[i] * y.coeffs[i];
}

double Inner_Prod_Dpoly(Dpoly x, Dpoly y, int start, int offset) {
  if (x.poly_length != y.poly_length) {
    std::fputs(kLengthMismatch, stdout);
    return 0.0;
  }
  const int n = x.poly_length;
  double sum = 0.0;
  if (start >= n) return sum;
  // j = (i + offset) mod n. Once reduced at i = start, j wraps at most once
  // more, so the sum runs in two straight segments, still in rising i: first
  // the i whose j stays below n, then the rest with j counting from 0.
  long long j0 = static_cast<long long>(start) + offset;
  if (j0 >= n) {
    j0 -= n;               // the section's case: offset below n
    if (j0 >= n) j0 %= n;  // more than one turn
  }
  const int shift = static_cast<int>(j0) - start;  // j = i + shift before the wrap
  const int wrap_at = n - shift;                   // first i whose j reaches n
  int i = start;
  for (; i < n && i < wrap_at; ++i) sum = x.coeffs[i] * y.coeffs[i + shift] + sum;
  for (; i < n; ++i) sum = x.coeffs[i] * y.coeffs[i + shift - n] + sum;
  return sum;
}

void Print_Dpoly(Dpoly x) {
  std::printf("Poly length is %i, with coeffs ", x.poly_length);
  for (int i = 0; i < x.poly_length; ++i) std::printf("%.5g  ", x.coeffs[i]);
  std::fputs("\n", stdout);
}

}  // namespace corvane
