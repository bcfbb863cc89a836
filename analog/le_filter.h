// LeFilter: the transmitter's analog output stage.
//
// Per process corner a fixed H(s) of four zeros and five poles, s in rad/s:
//   H(s) = (c0 s^4 + c1 s^3 + c2 s^2 + c3 s + c4)
//        / (s^5 + d1 s^4 + d2 s^3 + d3 s^2 + d4 s + d5)
// discretised with Bilinear at fs = samples_per_bit * bit_rate [samples/s]
// into a RecursiveSection of 6 + 6 coefficients, run one sample at a time.
// DC gain c4 / d5 per corner. The section's state starts at rest with the
// first sample and is never reset; building again keeps it.
//
// bypass and le_type are read on every sample (a block reads them once): a
// bypassed sample passes unchanged and does not move the state. Kind 1 must
// be built before it runs. A filter is a sequential object; filters share
// nothing, so different filters may run on different threads.
#ifndef CORVANE_ANALOG_LE_FILTER_H
#define CORVANE_ANALOG_LE_FILTER_H

#include "analog/recursive_section.h"

namespace corvane {

struct LeFilter {
  int bypass;           // 1: samples pass unchanged (state does not move)
  int le_type;          // 0 no filtering, 1 recursive filter
  int corner;           // process corner 0, 1 or 2
  double bit_rate;      // [bit/s]
  int samples_per_bit;  // [samples]
  double spare;         // stored, read by no operation
  double* num_s;        // num_s_length coefficients, highest power first
  double* den_s;        // den_s_length coefficients, highest power first
  int num_s_length;     // 5
  int den_s_length;     // 6
  RecursiveSection section;
};

// Allocates a filter for the corner (kind 1, not bypassed, section empty).
// bit_rate [bit/s], samples_per_bit [samples], spare stored only. A corner
// outside 0..2 leaves the s-domain tables zero (building then gives
// non-finite coefficients). A failed allocation ends the process through
// Fatal_Error with "allocation failure in New_LeFilter()".
LeFilter* New_LeFilter(double bit_rate, int samples_per_bit, double spare, int corner);
// Derives the z-domain section from the s-domain tables. A kind other than 0
// or 1 prints "Invalid setting RX EQ = %d\n" and ends the process (status 1).
void Build_LeFilter(LeFilter* filter);
// One sample in, one out (a block of one). A kind other than 0 or 1 prints
// "Invalid le type \n" and ends the process (status 1).
double Run_LeFilter(LeFilter* filter, double x);
// count samples through Run_LeFilter's rules, bit-identical to count calls of
// it; in == out allowed; count <= 0 does nothing (and reads no kind).
void Run_LeFilter_Block(const double* in, int count, LeFilter* filter, double* out);
// The same with the input of sample t the t-th value of next_input(), a
// callable returning double, called once per sample in order and each time
// before out[t] is written (see Run_RecursiveSection_Stream).
template <class NextInput>
void Run_LeFilter_Stream(NextInput&& next_input, int count, LeFilter* filter, double* out);
// Non-fatal construction (base/soft_alloc.h), for models: Try_New_LeFilter
// is New_LeFilter but gives null where it would end the process, with
// *shortfall naming the block. Try_Build_LeFilter is Build_LeFilter and also
// makes the section's state at rest (which the first sample would otherwise
// make), so that running allocates nothing; 0 when storage ran out (the
// filter stays releasable and must not run). Both give the same bits as the
// fatal path. An invalid kind still ends the process, as in Build_LeFilter;
// New_LeFilter never makes one.
LeFilter* Try_New_LeFilter(double bit_rate, int samples_per_bit, double spare, int corner,
                           AllocShortfall* shortfall);
int Try_Build_LeFilter(LeFilter* filter, AllocShortfall* shortfall);
// Releases the filter and everything it owns, including the section's
// coefficient and state arrays. A null filter is ignored.
void Free_LeFilter(LeFilter* filter);

// Prints "Invalid le type \n" to standard output and ends the process with
// status 1.
[[noreturn]] void Invalid_Le_Type();

template <class NextInput>
void Run_LeFilter_Stream(NextInput&& next_input, int count, LeFilter* filter, double* out) {
  if (count <= 0) return;
  // bypass and le_type cannot change within one block: test them once.
  if (filter->bypass == 1 || filter->le_type == 0) {
    for (int t = 0; t < count; ++t) out[t] = next_input();
    return;
  }
  if (filter->le_type != 1) Invalid_Le_Type();
  Run_RecursiveSection_Stream(next_input, count, &filter->section, out);
}

}  // namespace corvane

#endif  // CORVANE_ANALOG_LE_FILTER_H
