// RecursiveSection: H(z) = B(z^-1) / A(z^-1) in direct form II, one sample
// per call.
//
//   w_t = (x_t - a[1] w_(t-1) - ... - a[n-1] w_(t-n+1)) / a[0]
//   y_t = b[0] w_t + b[1] w_(t-1) + ... + b[n-1] w_(t-n+1)
//
// n = max(num.poly_length, den.poly_length). state is a circular buffer of
// the n latest internal values w, newest at pos; the value of i samples ago
// sits at (pos + i) mod n. pos moves down by one (circularly) after every
// sample. Both sums accumulate in rising i. num and den must have equal
// lengths, or den exactly one coefficient (pure feed-forward, gain 1/a[0]).
// state is (re)made at rest by the first sample after its length stops
// matching n. The section owns the arrays of num, den and state.
#ifndef CORVANE_ANALOG_RECURSIVE_SECTION_H
#define CORVANE_ANALOG_RECURSIVE_SECTION_H

#include "analog/dpoly.h"

namespace corvane {

struct RecursiveSection {
  Dpoly num;    // b, index i = coefficient of z^-i
  Dpoly den;    // a, index i = coefficient of z^-i; a[0] != 0
  Dpoly state;  // circular buffer of internal values, length n
  int pos;      // index in state of the newest internal value
};

// Makes num, den and state empty and pos 0.
void Init_RecursiveSection(RecursiveSection* section);
// Second initialiser: sets the three lengths and pos to 0, leaving the array
// references as they were, and returns the section.
RecursiveSection Reset_RecursiveSection(RecursiveSection section);
// Consumes one input sample, returns one output sample.
double Run_RecursiveSection(RecursiveSection* section, double x);
// The same recurrence over count samples, out[i] for in[i], bit-identical to
// count calls of Run_RecursiveSection; in == out allowed; allocates nothing
// once state has length n.
void Run_RecursiveSection_Block(RecursiveSection* section, const double* in, double* out, int count);

}  // namespace corvane

#endif  // CORVANE_ANALOG_RECURSIVE_SECTION_H
