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
// Makes state at rest now, as the first sample would (so that running then
// allocates nothing): 1, or 0 when the state array could not be had (state
// then empty; *shortfall, when not null, names it). The non-fatal
// construction path of base/soft_alloc.h; running later gives the same bits.
int Try_Prepare_RecursiveSection(RecursiveSection* section, AllocShortfall* shortfall);
// Consumes one input sample, returns one output sample (a block of one).
double Run_RecursiveSection(RecursiveSection* section, double x);
// count samples, out[t] for in[t]: output, state and pos bit-identical to
// count calls of Run_RecursiveSection. in == out allowed; count <= 0 does
// nothing; allocates nothing once state has length n.
void Run_RecursiveSection_Block(const double* in, int count, RecursiveSection* section, double* out);
// The same with the input of sample t the t-th value of next_input(), a
// callable returning double: called once per sample, in order, each time
// before out[t] is written, so it may read the array behind out (in place).
// A block in front of the section thus computes its output sample by sample
// inside the section's loop, where its work hides under the recursion's
// chain of dependent operations.
template <class NextInput>
void Run_RecursiveSection_Stream(NextInput&& next_input, int count, RecursiveSection* section, double* out);

namespace recursive_section_detail {

// Makes state afresh at rest (pos 0) when its length is not n = the larger of
// the num and den lengths; returns n.
int Prepare_State(RecursiveSection* section);

// One sample through the inner products, for the lengths the kernel below does
// not serve: a den of one coefficient (no feedback sum), more than 8
// coefficients, and lengths that break the section's rule, whose inner
// products report the mismatch on every sample and count as 0.0.
double Step_Plain(RecursiveSection* section, double x);

// The recurrence for den and num both of N coefficients, with the N latest
// internal values held in locals for the whole block:
//   h[i] = w of i + 1 samples ago, i = 0 .. N - 1
//   f = 0.0 + a[1] h[0] + ... + a[N-1] h[N-2]   (rising i)
//   w = (x - f) / a[0]                           (kUnitA0: a[0] == 1.0, so
//                                                 the division is exact and
//                                                 skipped)
//   y = 0.0 + b[0] w + b[1] h[0] + ... + b[N-1] h[N-2]
// The ring buffer and pos are read at the start and written back at the end,
// exactly as count single steps would leave them.
template <int N, bool kUnitA0, class NextInput>
void Run_Fixed(NextInput& next_input, int count, RecursiveSection* section, double* out) {
  double a[N];
  double b[N];
  double h[N];
  double* const ring = section->state.coeffs;
  const int pos = section->pos;
  for (int i = 0; i < N; ++i) {
    a[i] = section->den.coeffs[i];
    b[i] = section->num.coeffs[i];
    int slot = pos + 1 + i;  // (pos + i + 1) mod N, pos < N
    if (slot >= N) slot -= N;
    h[i] = ring[slot];
  }

  for (int t = 0; t < count; ++t) {
    const double x = next_input();
    double f = 0.0;
    for (int i = 1; i < N; ++i) f = a[i] * h[i - 1] + f;
    const double w = kUnitA0 ? x - f : (x - f) / a[0];
    double y = b[0] * w + 0.0;
    for (int i = 1; i < N; ++i) y = b[i] * h[i - 1] + y;
    for (int i = N - 1; i > 0; --i) h[i] = h[i - 1];
    h[0] = w;
    out[t] = y;
  }

  // pos moves down once per sample, circularly.
  int end_pos = pos - (count < N ? count : count % N);
  if (end_pos < 0) end_pos += N;
  for (int i = 0; i < N; ++i) {
    int slot = end_pos + 1 + i;
    if (slot >= N) slot -= N;
    ring[slot] = h[i];
  }
  section->pos = end_pos;
}

template <int N, class NextInput>
void Run_Fixed_Dispatch(NextInput& next_input, int count, RecursiveSection* section, double* out) {
  if (section->den.coeffs[0] == 1.0) {
    Run_Fixed<N, true>(next_input, count, section, out);
  } else {
    Run_Fixed<N, false>(next_input, count, section, out);
  }
}

}  // namespace recursive_section_detail

template <class NextInput>
void Run_RecursiveSection_Stream(NextInput&& next_input, int count, RecursiveSection* section, double* out) {
  namespace detail = recursive_section_detail;
  if (count <= 0) return;
  // The coefficients cannot change within one block.
  const int n = detail::Prepare_State(section);
  if (section->num.poly_length == section->den.poly_length) {
    switch (n) {
      case 2:
        return detail::Run_Fixed_Dispatch<2>(next_input, count, section, out);
      case 3:
        return detail::Run_Fixed_Dispatch<3>(next_input, count, section, out);
      case 4:
        return detail::Run_Fixed_Dispatch<4>(next_input, count, section, out);
      case 5:
        return detail::Run_Fixed_Dispatch<5>(next_input, count, section, out);
      case 6:
        return detail::Run_Fixed_Dispatch<6>(next_input, count, section, out);
      case 7:
        return detail::Run_Fixed_Dispatch<7>(next_input, count, section, out);
      case 8:
        return detail::Run_Fixed_Dispatch<8>(next_input, count, section, out);
      default:
        break;
    }
  }
  for (int t = 0; t < count; ++t) out[t] = detail::Step_Plain(section, next_input());
}

}  // namespace corvane

#endif  // CORVANE_ANALOG_RECURSIVE_SECTION_H
