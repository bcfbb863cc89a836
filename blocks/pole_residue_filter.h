// PoleResidueFilter: one real recursive filter per output, built from a
// continuous-time pole-residue model H_o(s) = sum over poles p of r / (s - p)
// (residues r already times the output's gain).
//
// Each pole gives the section (c0 + c1 z^-1) / (1 - e_full z^-1) with
//   e_half = exp(p T / 2), e_full = exp(p T),
//   c0 = r (1 - e_half),   c1 = r (e_half - e_full),
// whose step response at sample k is r (1 - exp(p (k + 1/2) T)): the
// continuous step response taken half a sample late. An output's sections are
// summed pole by pole in the set's order with complex arithmetic
//   num <- num * sec_den + den * sec_num,   den <- den * sec_den
// (Conv_Complex_Array truncated to n + 1 terms, then Add_Complex_Array), and
// the real parts are kept: numerators[o][j] = Re num[j] (j = 0 .. n) and
// feedback[o][j - 1] = -Re den[j] (j = 1 .. n). Imaginary parts are dropped;
// they vanish when complex poles come in conjugate pairs with conjugate residues.
//
// Run, m = num_coeffs, b = numerators[o], f = feedback[o]:
//   y(k) = sum_{j=0}^{m-1} b[j] x(k - j) + sum_{j=1}^{m-1} f[j-1] y(k - j),
// accumulated as y = b[0] v, then y = (b[j] x[j-1] + f[j-1] y[j]) + y for
// j = m - 1 down to 1 (longest delay first).
//
// State: x_history and y_history (num_coeffs doubles each, newest first),
// shared by all outputs and by all copies of a record; switching the selector
// between runs continues from the same history. Coefficients never change.
// in == out allowed. A non-zero reset clears both histories before and after
// the block (also for count 0). A count of 0 or less writes no output.
// With num_outputs 0 the input is copied to the output and the histories are untouched.
// Construction allocates (and releases its scratch arrays); a failed allocation, or a
// pole count too large to size the arrays, ends in Fatal_Error.
// Limit: an output selector outside 0 .. num_outputs - 1 (negative or too large) runs output 0.
// Limit: poles_per_output must be >= 1; with 0 (or less, taken as 0) every output is 0.0.
// Limit: num_outputs below 0 is taken as 0 (a pass-through).
// Limit: sample_interval [s] and the poles [1/s] must keep p T finite.
#ifndef CORVANE_BLOCKS_POLE_RESIDUE_FILTER_H
#define CORVANE_BLOCKS_POLE_RESIDUE_FILTER_H

#include "blocks/complex.h"

namespace corvane {

struct PoleResidueSet {
  int output_index;  // this set's position in the filter's array of sets
  int num_poles;
  Complex* poles;     // num_poles poles in the s-plane [1/s]
  Complex* residues;  // num_poles residues, times the output's gain
};

struct PoleResidueFilter {
  int num_outputs;       // 0 makes a pass-through
  PoleResidueSet* sets;  // num_outputs sets
  int num_coeffs;        // poles per output + 1
  double* x_history;     // num_coeffs past inputs, newest first
  double* y_history;     // num_coeffs past outputs, newest first
  double** numerators;   // num_outputs arrays of num_coeffs doubles: b[0 .. num_coeffs - 1]
  double** feedback;  // num_outputs arrays of num_coeffs - 1 doubles: negated denominator after its leading 1
};

// Fills *set: copies num_poles poles and stores each residue times (gain, 0)
// (one Mul_Complex). The set owns its two arrays; Free_PoleResidueFilter
// releases them. num_poles below 0 is taken as 0.
void New_PoleResidueSet(PoleResidueSet* set, int num_poles, int output_index, double gain,
                        const Complex* poles, const Complex* residues);

// sample_interval T [s]; poles[o] and residues[o] hold poles_per_output values
// for output o, gains[o] its gain.
PoleResidueFilter New_PoleResidueFilter(double sample_interval, int poles_per_output, int num_outputs,
                                        const Complex* const* poles, const Complex* const* residues,
                                        const double* gains);
void Run_PoleResidueFilter(const double* input, int count, PoleResidueFilter filter, int output_selector,
                           int reset, double* output);
void Free_PoleResidueFilter(PoleResidueFilter filter);

}  // namespace corvane

#endif  // CORVANE_BLOCKS_POLE_RESIDUE_FILTER_H
