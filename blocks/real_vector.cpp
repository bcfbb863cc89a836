#include "blocks/real_vector.h"

#include <cmath>
#include <cstdlib>

#include "base/array_alloc.h"

namespace corvane {

int Round_To_Int(double x) {
  if (std::isnan(x)) return 0;
  if (x >= -0.5 && x < 0.5) return 0;
  const int sign = x > 0.0 ? 1 : -1;
  const double m = std::fabs(x) + 0.5;
  // c: the highest power of two not above m, at most 2^30.
  int c = 1;
  int bits = 0;
  for (int doublings = 0; doublings < 30 && m / 2.0 >= c; ++doublings) {
    c <<= 1;
    ++bits;
  }
  // Lower bits, highest first: c stays the largest integer <= m, below 2^31.
  for (int b = bits - 1; b >= 0; --b) {
    const int w = 1 << b;
    if (c + w <= m) c += w;
  }
  return sign * c;
}

void Moving_Sum_Array(double* destination, const double* source, int count, int window, double factor) {
  for (int i = 0; i < count; ++i) {
    // Window end, clamped to count without forming i + window (no overflow).
    const int end = window > 0 ? (window < count - i ? i + window : count) : i;
    double sum = 0.0;
    for (int k = i; k < end; ++k) sum = sum + source[k];
    destination[i] = sum * factor;
  }
}

void Add_Real_Array(double* a, int count_a, const double* b, int count_b) {
  const int n = count_a < count_b ? count_a : count_b;
  for (int i = 0; i < n; ++i) a[i] = b[i] + a[i];
}

void Conv_Real_Array(double* a, int count_a, const double* b, int count_b) {
  if (count_a <= 0) return;
  double* const scratch = static_cast<double*>(
      Calloc_Or_Fail(static_cast<std::size_t>(count_a), sizeof(double), "Conv_Real_Array"));
  for (int i = 0; i < count_a; ++i) {
    const int j_end = count_b < count_a - i ? count_b : count_a - i;
    const double ai = a[i];
    // scratch[i + j] = a[i] b[j] + scratch[i + j], j rising.
    for (int j = 0; j < j_end; ++j) scratch[i + j] = ai * b[j] + scratch[i + j];
  }
  for (int k = 0; k < count_a; ++k) a[k] = scratch[k];
  std::free(scratch);
}

}  // namespace corvane
