#include "analog/bilinear.h"

#include <cstdio>

namespace corvane {

void Bilinear(Dpoly num_s, Dpoly den_s, double fs, Dpoly* num_z, Dpoly* den_z) {
  const int nn = num_s.poly_length - 1;
  const int nd = den_s.poly_length - 1;
  if (nn < 0) {
    std::fputs("Bilinear: order of num_s must be >= 0\n", stdout);
    return;
  }
  if (nn > nd) {
    std::fputs("Bilinear: order of num_s must be <= order of den_s\n", stdout);
    return;
  }

  // Scratch, all local to this call: running sums of the z-domain numerator
  // and denominator, the sum of an addition, P = 2 fs (1 - z^-1),
  // Q = 1 + z^-1, the current s-domain coefficient, the powers of P and Q,
  // T = P^(nd-k) Q^k, a term coefficient x T, and the product of a step.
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

  New_Dpoly(&p, 2);
  p.coeffs[0] = 2.0 * fs;
  p.coeffs[1] = -2.0 * fs;
  New_Dpoly(&q, 2);
  q.coeffs[0] = 1.0;
  q.coeffs[1] = 1.0;
  New_Dpoly(&coeff, 1);

  for (int k = 0; k <= nd; ++k) {
    // P^(nd-k) and Q^k, each power times its factor, the power first.
    One_Dpoly(&p_power);
    for (int r = 0; r < nd - k; ++r) {
      Mult_Dpoly(p_power, p, &product);
      Copy_Dpoly(product, &p_power);
    }
    One_Dpoly(&q_power);
    for (int r = 0; r < k; ++r) {
      Mult_Dpoly(q_power, q, &product);
      Copy_Dpoly(product, &q_power);
    }
    Mult_Dpoly(p_power, q_power, &t);  // nd + 1 coefficients

    // den_sum += den_s[k] T
    coeff.coeffs[0] = den_s.coeffs[k];
    Mult_Dpoly(t, coeff, &term);
    Add_Dpoly(den_sum, term, &sum);
    Copy_Dpoly(sum, &den_sum);

    // num_sum += num_s[k - (nd - nn)] T, once the numerator's terms begin
    if (k >= nd - nn) {
      coeff.coeffs[0] = num_s.coeffs[k - (nd - nn)];
      Mult_Dpoly(t, coeff, &term);
      Add_Dpoly(num_sum, term, &sum);
      Copy_Dpoly(sum, &num_sum);
    }
  }

  Copy_Dpoly(den_sum, den_z);
  Copy_Dpoly(num_sum, num_z);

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

  Free_Dpoly(&num_sum);
  Free_Dpoly(&den_sum);
  Free_Dpoly(&sum);
  Free_Dpoly(&p);
  Free_Dpoly(&q);
  Free_Dpoly(&coeff);
  Free_Dpoly(&p_power);
  Free_Dpoly(&q_power);
  Free_Dpoly(&t);
  Free_Dpoly(&term);
  Free_Dpoly(&product);
}

}  // namespace corvane
