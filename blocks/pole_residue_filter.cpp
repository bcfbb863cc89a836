#include "blocks/pole_residue_filter.h"

#include <climits>
#include <cstdlib>

#include "base/array_alloc.h"

namespace corvane {

namespace {

constexpr const char* kConstructor = "New_PoleResidueFilter";

template <typename T>
T* Alloc_Array(int count, const char* routine) {
  return static_cast<T*>(Calloc_Or_Fail(static_cast<std::size_t>(count), sizeof(T), routine));
}

void Clear(double* v, int count) {
  for (int k = 0; k < count; ++k) v[k] = 0.0;
}

}  // namespace

void New_PoleResidueSet(PoleResidueSet* set, int num_poles, int output_index, double gain,
                        const Complex* poles, const Complex* residues) {
  const int n = num_poles > 0 ? num_poles : 0;
  set->output_index = output_index;
  set->num_poles = n;
  set->poles = Alloc_Array<Complex>(n, "New_PoleResidueSet");
  set->residues = Alloc_Array<Complex>(n, "New_PoleResidueSet");
  const Complex scale = Make_Complex(gain, 0.0);
  for (int k = 0; k < n; ++k) {
    set->poles[k] = poles[k];
    set->residues[k] = Mul_Complex(residues[k], scale);
  }
}

PoleResidueFilter New_PoleResidueFilter(double sample_interval, int poles_per_output, int num_outputs,
                                        const Complex* const* poles, const Complex* const* residues,
                                        const double* gains) {
  const int n = poles_per_output > 0 ? poles_per_output : 0;
  if (n == INT_MAX) Fatal_Error("allocation failure in New_PoleResidueFilter()");  // n + 1 coefficients
  const int outputs = num_outputs > 0 ? num_outputs : 0;
  const int m = n + 1;

  PoleResidueFilter filter;
  filter.num_outputs = outputs;
  filter.num_coeffs = m;
  filter.sets = Alloc_Array<PoleResidueSet>(outputs, kConstructor);
  filter.numerators = Alloc_Array<double*>(outputs, kConstructor);
  filter.feedback = Alloc_Array<double*>(outputs, kConstructor);
  for (int o = 0; o < outputs; ++o)
    New_PoleResidueSet(&filter.sets[o], n, o, gains[o], poles[o], residues[o]);
  filter.x_history = Alloc_Array<double>(m, kConstructor);
  filter.y_history = Alloc_Array<double>(m, kConstructor);

  Complex* const num = Alloc_Array<Complex>(m, kConstructor);
  Complex* const den = Alloc_Array<Complex>(m, kConstructor);
  Complex* const work = Alloc_Array<Complex>(m, kConstructor);
  const Complex one = Make_Complex(1.0, 0.0);
  const Complex minus_one = Make_Complex(-1.0, 0.0);
  for (int o = 0; o < outputs; ++o) {
    for (int k = 0; k < m; ++k) {
      num[k] = Make_Complex(0.0, 0.0);
      work[k] = Make_Complex(0.0, 0.0);
      den[k] = k == 0 ? one : Make_Complex(0.0, 0.0);
    }
    // Calloc'd, so an output without poles keeps all-zero coefficients.
    double* const b = Alloc_Array<double>(m, kConstructor);
    double* const f = Alloc_Array<double>(n, kConstructor);
    filter.numerators[o] = b;
    filter.feedback[o] = f;

    const PoleResidueSet& set = filter.sets[o];
    for (int k = 0; k < set.num_poles; ++k) {
      const Complex p = set.poles[k];
      const Complex r = set.residues[k];
      const Complex q = Mul_Complex(p, Make_Complex(-sample_interval, 0.0));
      const Complex e_half = Exp_Complex(Div_Complex(q, Make_Complex(-2.0, 0.0)));
      const Complex e_full = Exp_Complex(Div_Complex(q, minus_one));
      const Complex section_num[2] = {Mul_Complex(r, Sub_Complex(one, e_half)),
                                      Mul_Complex(r, Sub_Complex(e_half, e_full))};
      const Complex section_den[2] = {one, Mul_Complex(minus_one, e_full)};
      // num / den + section_num / section_den, over the common denominator.
      for (int j = 0; j < m; ++j) work[j] = den[j];
      Conv_Complex_Array(num, m, section_den, 2);
      Conv_Complex_Array(den, m, section_den, 2);
      Conv_Complex_Array(work, m, section_num, 2);
      Add_Complex_Array(num, m, work, m);
      for (int j = 0; j < m; ++j) b[j] = num[j].re;
      for (int j = 1; j < m; ++j) f[j - 1] = -den[j].re;
    }
  }
  std::free(num);
  std::free(den);
  std::free(work);
  return filter;
}

void Run_PoleResidueFilter(const double* input, int count, PoleResidueFilter filter, int output_selector,
                           int reset, double* output) {
  if (filter.num_outputs <= 0) {
    for (int i = 0; i < count; ++i) output[i] = input[i];
    return;
  }
  const int o = output_selector >= 0 && output_selector < filter.num_outputs ? output_selector : 0;
  const int m = filter.num_coeffs;
  const double* const b = filter.numerators[o];
  const double* const f = filter.feedback[o];
  double* const x = filter.x_history;
  double* const y = filter.y_history;
  if (reset != 0) {
    Clear(x, m);
    Clear(y, m);
  }
  for (int i = 0; i < count; ++i) {
    const double v = input[i];
    for (int j = m - 1; j > 0; --j) y[j] = y[j - 1];
    double acc = b[0] * v;
    // Longest delay first: y = (b[j] x[j-1] + f[j-1] y[j]) + y, shifting x behind.
    for (int j = m - 1; j > 0; --j) {
      acc = (b[j] * x[j - 1] + f[j - 1] * y[j]) + acc;
      x[j] = x[j - 1];
    }
    x[0] = v;
    y[0] = acc;
    output[i] = acc;
  }
  if (reset != 0) {
    Clear(x, m);
    Clear(y, m);
  }
}

void Free_PoleResidueFilter(PoleResidueFilter filter) {
  for (int o = 0; o < filter.num_outputs; ++o) {
    std::free(filter.sets[o].poles);
    std::free(filter.sets[o].residues);
    std::free(filter.numerators[o]);
    std::free(filter.feedback[o]);
  }
  std::free(filter.sets);
  std::free(filter.x_history);
  std::free(filter.y_history);
  std::free(filter.numerators);
  std::free(filter.feedback);
}

}  // namespace corvane
