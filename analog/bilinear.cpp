#include "analog/bilinear.h"

#include <cstdio>
#include <initializer_list>

#include "base/array_alloc.h"

namespace corvane {

namespace {

// Scratch, all local to one call: running sums of the z-domain numerator and
// denominator, the sum of an addition, P = 2 fs (1 - z^-1), Q = 1 + z^-1,
// the current s-domain coefficient, the powers of P and Q,
// T = P^(nd-k) Q^k, a term coefficient x T, and the product of a step.
struct Scratch {
  Dpoly num_sum{0, nullptr};
  Dpoly den_sum{0, nullptr};
  Dpoly sum{0, nullptr};
  Dpoly p{0, nullptr};
  Dpoly q{0, nullptr};
  Dpoly coeff{0, nullptr};
  Dpoly p_power{0, nullptr};
  Dpoly q_power{0, nullptr};
  Dpoly t{0, nullptr};
  Dpoly term{0, nullptr};
  Dpoly product{0, nullptr};

  void Free() {
    for (Dpoly* d : {&num_sum, &den_sum, &sum, &p, &q, &coeff, &p_power, &q_power, &t, &term, &product}) {
      Free_Dpoly(d);
    }
  }
};

// The sums of the transform into num_z and den_z, not yet normalised; 0 when
// a polynomial could not be had (the step that failed is the last done).
int Transform(Dpoly num_s, Dpoly den_s, double fs, int nn, int nd, Scratch& w, Dpoly* num_z, Dpoly* den_z,
              AllocShortfall* shortfall) {
  if (Try_New_Dpoly(&w.p, 2, shortfall) == 0) return 0;
  w.p.coeffs[0] = 2.0 * fs;
  w.p.coeffs[1] = -2.0 * fs;
  if (Try_New_Dpoly(&w.q, 2, shortfall) == 0) return 0;
  w.q.coeffs[0] = 1.0;
  w.q.coeffs[1] = 1.0;
  if (Try_New_Dpoly(&w.coeff, 1, shortfall) == 0) return 0;

  for (int k = 0; k <= nd; ++k) {
    // P^(nd-k) and Q^k, each power times its factor, the power first.
    if (Try_One_Dpoly(&w.p_power, shortfall) == 0) return 0;
    for (int r = 0; r < nd - k; ++r) {
      if (Try_Mult_Dpoly(w.p_power, w.p, &w.product, shortfall) == 0) return 0;
      if (Try_Copy_Dpoly(w.product, &w.p_power, shortfall) == 0) return 0;
    }
    if (Try_One_Dpoly(&w.q_power, shortfall) == 0) return 0;
    for (int r = 0; r < k; ++r) {
      if (Try_Mult_Dpoly(w.q_power, w.q, &w.product, shortfall) == 0) return 0;
      if (Try_Copy_Dpoly(w.product, &w.q_power, shortfall) == 0) return 0;
    }
    if (Try_Mult_Dpoly(w.p_power, w.q_power, &w.t, shortfall) == 0) return 0;  // nd + 1 coefficients

    // den_sum += den_s[k] T
    w.coeff.coeffs[0] = den_s.coeffs[k];
    if (Try_Mult_Dpoly(w.t, w.coeff, &w.term, shortfall) == 0) return 0;
    if (Try_Add_Dpoly(w.den_sum, w.term, &w.sum, shortfall) == 0) return 0;
    if (Try_Copy_Dpoly(w.sum, &w.den_sum, shortfall) == 0) return 0;

    // num_sum += num_s[k - (nd - nn)] T, once the numerator's terms begin
    if (k >= nd - nn) {
      w.coeff.coeffs[0] = num_s.coeffs[k - (nd - nn)];
      if (Try_Mult_Dpoly(w.t, w.coeff, &w.term, shortfall) == 0) return 0;
      if (Try_Add_Dpoly(w.num_sum, w.term, &w.sum, shortfall) == 0) return 0;
      if (Try_Copy_Dpoly(w.sum, &w.num_sum, shortfall) == 0) return 0;
    }
  }

  if (Try_Copy_Dpoly(w.den_sum, den_z, shortfall) == 0) return 0;
  return Try_Copy_Dpoly(w.num_sum, num_z, shortfall);
}

}  // namespace

int Try_Bilinear(Dpoly num_s, Dpoly den_s, double fs, Dpoly* num_z, Dpoly* den_z, AllocShortfall* shortfall) {
  const int nn = num_s.poly_length - 1;
  const int nd = den_s.poly_length - 1;
  if (nn < 0) {
    std::fputs("Bilinear: order of num_s must be >= 0\n", stdout);
    return 1;
  }
  if (nn > nd) {
    std::fputs("Bilinear: order of num_s must be <= order of den_s\n", stdout);
    return 1;
  }

  Scratch w;
  const int ok = Transform(num_s, den_s, fs, nn, nd, w, num_z, den_z, shortfall);
  if (ok != 0) {
    if (num_z->poly_length != nd + 1) {
      std::fputs("Bilinear:  num_z order not equal to nc\n", stdout);
    } else if (den_z->poly_length != nd + 1) {
      std::fputs("Bilinear:  den_z order not equal to nc\n", stdout);
    } else {
      // Normalise to den_z[0] = 1; g = den_s(2 fs), read once.
      const double g = den_z->coeffs[0];
      for (int i = 0; i <= nd; ++i) {
        num_z->coeffs[i] = num_z->coeffs[i] / g;
        den_z->coeffs[i] = den_z->coeffs[i] / g;
      }
    }
  }
  w.Free();
  return ok;
}

void Bilinear(Dpoly num_s, Dpoly den_s, double fs, Dpoly* num_z, Dpoly* den_z) {
  if (Try_Bilinear(num_s, den_s, fs, num_z, den_z, nullptr) == 0)
    Fatal_Error("allocation failure in dvector()");
}

}  // namespace corvane
