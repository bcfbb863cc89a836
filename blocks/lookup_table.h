// LookupTable: piecewise-linear map through n breakpoints, held flat outside.
//
//   v <= x[0]          -> y[0]
//   v >  x[n-1]        -> y[n-1]
//   x[lo] < v <= x[hi] -> ((v - x[lo]) y[hi] + (x[hi] - v) y[lo]) / (x[hi] - x[lo])
//
// The bracketing pair is found by bisection (lo = 0, hi = n - 1; mid = (lo +
// hi) / 2; hi = mid if v <= x[mid], else lo = mid), so x[lo] < v <= x[hi]
// always holds and the divisor is never 0. An input equal to an interior
// breakpoint takes its value; at a vertical step (equal abscissae) the input
// equal to the step takes the first of its values. A NaN input gives NaN.
//
// State: none that changes; x_points and y_points (num_points doubles each)
// are private copies, only read after construction. Copies of a record share them.
// in == out allowed. A count of 0 or less writes nothing.
// Construction takes two heap blocks; a failed allocation ends in Fatal_Error.
// Limit: x_points must be nondecreasing; out of order, the pair found is not defined by the curve (never out
// of bounds). Limit: num_points < 1 makes an empty table: nothing is read from the caller and every input
// gives 0.0.
#ifndef CORVANE_BLOCKS_LOOKUP_TABLE_H
#define CORVANE_BLOCKS_LOOKUP_TABLE_H

namespace corvane {

struct LookupTable {
  int num_points;    // breakpoints, >= 1 (0 for an empty table)
  double* x_points;  // num_points abscissae, nondecreasing
  double* y_points;  // num_points values
};

LookupTable New_LookupTable(int num_points, const double* x_points, const double* y_points);
void Interp_LookupTable(const double* input, int count, LookupTable table, double* output);
void Free_LookupTable(LookupTable table);

}  // namespace corvane

#endif  // CORVANE_BLOCKS_LOOKUP_TABLE_H
