// Real vector routines: rounding without a floating-to-integer conversion, a
// forward moving sum, and in-place element-wise sum and truncated convolution
// of double arrays.
#ifndef CORVANE_BLOCKS_REAL_VECTOR_H
#define CORVANE_BLOCKS_REAL_VECTOR_H

namespace corvane {

// x rounded to the nearest integer, halves away from zero, except that
// -0.5 <= x < 0.5 gives 0 (-0.5 -> 0, 0.5 -> 1). Built bit by bit from
// comparisons and integer additions, never by conversion.
// Limit: magnitudes of 2^31 - 0.5 and above give +/-2147483647; NaN gives 0.
int Round_To_Int(double x);

// destination[i] = factor * (source[i] + source[i + 1] + ... + source[i + window - 1]),
// the terms limited to indices below count, added in rising index from 0.0.
// The window looks forward and shrinks at the end; window <= 0 gives
// 0.0 * factor. destination == source allowed. count <= 0 writes nothing.
void Moving_Sum_Array(double* destination, const double* source, int count, int window, double factor);

// a[i] = b[i] + a[i] for i below both counts; a's later entries are unchanged.
void Add_Real_Array(double* a, int count_a, const double* b, int count_b);

// a becomes the first count_a terms of the linear convolution a * b:
//   scratch[i + j] = a[i] b[j] + scratch[i + j], from 0.0, i rising, then j rising.
// Terms at index >= count_a are dropped; count_b <= 0 makes a all zeros. b may be a.
// Takes one heap scratch array of count_a doubles per call; a failed allocation
// ends in Fatal_Error. A count_a of 0 or less does nothing.
void Conv_Real_Array(double* a, int count_a, const double* b, int count_b);

}  // namespace corvane

#endif  // CORVANE_BLOCKS_REAL_VECTOR_H
