// RecursiveSection: H(z) = B(z^-1) / A(z^-1) in direct form II, one sample
// per call.
//
//   w_t = (x_t - a[1] w_(t-1) - ... - a[n-1] w_(t-n+1)) / a[0]
//   y_t = b[0] w_t + b[1] w_(t-1) + ... + b[n-1] w_(t-n+1)
//
// with w = 0 before the first sample. Both sums accumulate in rising i from
// 0.0, each product added onto the running sum.
//
// n = max(num.poly_length, den.poly_length). state is a circular buffer of n
// internal values: during a sample the new w goes to state[pos], then pos
// moves down by one (from 0 to n - 1), so between samples the value of i
// samples ago (i = 1 .. n) sits at state[(pos + i) mod n].
//
// Lengths: num and den equal, or den exactly one coefficient (pure
// feed-forward, w = x / a[0]). Other pairs print
// "x.poly_length must equal y.poly_length in routine 'Inner_Prod_Dpoly'\n"
// on every sample and count the mismatched sum as 0.0. den must not be empty
// when a sample is run; a[0] = 0 gives non-finite values.
//
// state is (re)made at rest, pos 0, by the first sample after its length
// stops matching n (first sample after Init, or coefficients of another
// length); coefficients of the same length keep the state. There is no other
// reset. The section owns the arrays of num, den and state; a copy of the
// record shares the arrays but has its own pos, so only one copy may run.
// Nothing is kept outside the record: sections on different threads are
// independent.
#ifndef CORVANE_ANALOG_RECURSIVE_SECTION_H
#define CORVANE_ANALOG_RECURSIVE_SECTION_H

#include "analog/dpoly.h"

namespace corvane {

struct RecursiveSection {
  Dpoly num;    // b, index i = coefficient of z^-i
  Dpoly den;    // a, index i = coefficient of z^-i; a[0] != 0
  Dpoly state;  // circular buffer of internal values, length n
  int pos;      // slot of the next internal value; newest at pos + 1 (mod n)
};

// Makes num, den and state empty and pos 0.
void Init_RecursiveSection(RecursiveSection* section);
// Second initialiser: sets the three lengths and pos to 0, leaving the array
// references as they were, and returns the section.
RecursiveSection Reset_RecursiveSection(RecursiveSection section);
// Consumes one input sample, returns one output sample (a block of one).
double Run_RecursiveSection(RecursiveSection* section, double x);
// count samples, out[t] for in[t]: output, state and pos bit-identical to
// count calls of Run_RecursiveSection. in == out allowed; count <= 0 does
// nothing; allocates nothing once state has length n.
void Run_RecursiveSection_Block(RecursiveSection* section, const double* in, double* out, int count);

}  // namespace corvane

#endif  // CORVANE_ANALOG_RECURSIVE_SECTION_H
