#include "analog/recursive_section.h"

namespace corvane {

namespace recursive_section_detail {

int Prepare_State(RecursiveSection* section) {
  const int num_length = section->num.poly_length;
  const int den_length = section->den.poly_length;
  const int n = num_length > den_length ? num_length : den_length;
  if (section->state.poly_length != n) {
    Free_Dpoly(&section->state);
    New_Dpoly(&section->state, n);
    section->pos = 0;
  }
  return n;
}

double Step_Plain(RecursiveSection* section, double x) {
  const int n = section->state.poly_length;
  const int pos = section->pos;
  const double a0 = section->den.coeffs[0];
  double w;
  if (section->den.poly_length != 1) {
    const double f = Inner_Prod_Dpoly(section->den, section->state, 1, pos);
    w = (x - f) / a0;
  } else {
    w = x / a0;
  }
  section->state.coeffs[pos] = w;
  const double y = Inner_Prod_Dpoly(section->num, section->state, 0, pos);
  section->pos = pos == 0 ? n - 1 : pos - 1;
  return y;
}

}  // namespace recursive_section_detail

int Try_Prepare_RecursiveSection(RecursiveSection* section, AllocShortfall* shortfall) {
  const int num_length = section->num.poly_length;
  const int den_length = section->den.poly_length;
  const int n = num_length > den_length ? num_length : den_length;
  if (section->state.poly_length == n) return 1;
  Free_Dpoly(&section->state);
  section->pos = 0;
  return Try_New_Dpoly(&section->state, n, shortfall);
}

void Init_RecursiveSection(RecursiveSection* section) {
  section->num = Dpoly{0, nullptr};
  section->den = Dpoly{0, nullptr};
  section->state = Dpoly{0, nullptr};
  section->pos = 0;
}

RecursiveSection Reset_RecursiveSection(RecursiveSection section) {
  section.num.poly_length = 0;
  section.den.poly_length = 0;
  section.state.poly_length = 0;
  section.pos = 0;
  return section;
}

void Run_RecursiveSection_Block(const double* in, int count, RecursiveSection* section, double* out) {
  Run_RecursiveSection_Stream([in, t = 0]() mutable { return in[t++]; }, count, section, out);
}

double Run_RecursiveSection(RecursiveSection* section, double x) {
  double y;
  Run_RecursiveSection_Block(&x, 1, section, &y);
  return y;
}

}  // namespace corvane
