#include "blocks/lookup_table.h"

#include <cstdlib>

#include "base/array_alloc.h"

namespace corvane {

LookupTable New_LookupTable(int num_points, const double* x_points, const double* y_points) {
  LookupTable table;
  table.num_points = num_points > 0 ? num_points : 0;
  const std::size_t n = static_cast<std::size_t>(table.num_points);
  table.x_points = static_cast<double*>(Calloc_Or_Fail(n, sizeof(double), "New_LookupTable"));
  table.y_points = static_cast<double*>(Calloc_Or_Fail(n, sizeof(double), "New_LookupTable"));
  for (std::size_t k = 0; k < n; ++k) {
    table.x_points[k] = x_points[k];
    table.y_points[k] = y_points[k];
  }
  return table;
}

void Interp_LookupTable(const double* input, int count, LookupTable table, double* output) {
  const int n = table.num_points;
  const double* const x = table.x_points;
  const double* const y = table.y_points;
  if (n < 1) {
    for (int i = 0; i < count; ++i) output[i] = 0.0;
    return;
  }
  for (int i = 0; i < count; ++i) {
    const double v = input[i];
    double result;
    if (v <= x[0]) {
      result = y[0];
    } else if (v > x[n - 1]) {
      result = y[n - 1];
    } else {
      // Bisection keeping x[lo] < v <= x[hi] (a NaN v ends with some pair and gives NaN).
      int lo = 0;
      int hi = n - 1;
      while (hi > lo + 1) {
        const int mid = lo + (hi - lo) / 2;
        if (v <= x[mid]) {
          hi = mid;
        } else {
          lo = mid;
        }
      }
      result = ((v - x[lo]) * y[hi] + (x[hi] - v) * y[lo]) / (x[hi] - x[lo]);
    }
    output[i] = result;
  }
}

void Free_LookupTable(LookupTable table) {
  std::free(table.x_points);
  std::free(table.y_points);
}

}  // namespace corvane
