#include "analog/recursive_section.h"

namespace corvane {

namespace {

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
template <int N, bool kUnitA0>
void Run_Fixed(RecursiveSection* section, const double* in, double* out, int count) {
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
    const double x = in[t];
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

template <int N>
void Run_Fixed_Dispatch(RecursiveSection* section, const double* in, double* out, int count) {
  if (section->den.coeffs[0] == 1.0) {
    Run_Fixed<N, true>(section, in, out, count);
  } else {
    Run_Fixed<N, false>(section, in, out, count);
  }
}

// One step at a time through the inner products, for every other pair of
// lengths: a den of one coefficient (no feedback sum), orders above the
// fixed ones, and lengths that break the section's rule, whose inner
// products report the mismatch on every sample and count as 0.0.
void Run_Plain(RecursiveSection* section, const double* in, double* out, int count) {
  const int n = section->state.poly_length;
  const double a0 = section->den.coeffs[0];
  const bool feedback = section->den.poly_length != 1;
  double* const ring = section->state.coeffs;
  int pos = section->pos;
  for (int t = 0; t < count; ++t) {
    double w;
    if (feedback) {
      const double f = Inner_Prod_Dpoly(section->den, section->state, 1, pos);
      w = (in[t] - f) / a0;
    } else {
      w = in[t] / a0;
    }
    ring[pos] = w;
    out[t] = Inner_Prod_Dpoly(section->num, section->state, 0, pos);
    pos = pos == 0 ? n - 1 : pos - 1;
  }
  section->pos = pos;
}

}  // namespace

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

void Run_RecursiveSection_Block(RecursiveSection* section, const double* in, double* out, int count) {
  if (count <= 0) return;
  const int num_length = section->num.poly_length;
  const int den_length = section->den.poly_length;
  const int n = num_length > den_length ? num_length : den_length;
  // The state is made at rest whenever its length stops matching the
  // coefficients; the coefficients cannot change within one block.
  if (section->state.poly_length != n) {
    Free_Dpoly(&section->state);
    New_Dpoly(&section->state, n);
    section->pos = 0;
  }
  if (num_length == den_length) {
    switch (n) {
      case 2:
        return Run_Fixed_Dispatch<2>(section, in, out, count);
      case 3:
        return Run_Fixed_Dispatch<3>(section, in, out, count);
      case 4:
        return Run_Fixed_Dispatch<4>(section, in, out, count);
      case 5:
        return Run_Fixed_Dispatch<5>(section, in, out, count);
      case 6:
        return Run_Fixed_Dispatch<6>(section, in, out, count);
      case 7:
        return Run_Fixed_Dispatch<7>(section, in, out, count);
      case 8:
        return Run_Fixed_Dispatch<8>(section, in, out, count);
      default:
        break;
    }
  }
  Run_Plain(section, in, out, count);
}

double Run_RecursiveSection(RecursiveSection* section, double x) {
  double y;
  Run_RecursiveSection_Block(section, &x, &y, 1);
  return y;
}

}  // namespace corvane
