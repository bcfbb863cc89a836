#include "analog/peaking_filter.h"

#include <cmath>
#include <initializer_list>

#include "analog/bilinear.h"
#include "analog/dpoly.h"

namespace corvane {

namespace {

// A Dpoly holding the given coefficients, highest power first.
Dpoly Make_Dpoly(std::initializer_list<double> coeffs) {
  Dpoly p{0, nullptr};
  New_Dpoly(&p, static_cast<int>(coeffs.size()));
  int i = 0;
  for (double c : coeffs) p.coeffs[i++] = c;
  return p;
}

}  // namespace

void Design_Peaking_Filter(double f, double gain_db, double shape, double fs, RecursiveSection* section) {
  const double w = (f + f) * 3.14159265358979;
  const double k = 1.0 - shape * shape;
  const double m = 1.0 - 2.0 / k;
  const double g = m + std::sqrt(std::pow(10.0, gain_db / 10.0) + m * m - 1.0);
  const double sign = shape >= 0.0 ? -2.0 : 2.0;
  const double h = sign * std::sqrt((1.0 / k - 1.0) * g);

  // 1/W^2 is 1/W divided by W again.
  const double inv_w = 1.0 / w;
  const double inv_w2 = 1.0 / w / w;
  Dpoly c1 = Make_Dpoly({0.86133});
  Dpoly c2 = Make_Dpoly({1.31703});
  Dpoly c3 = Make_Dpoly({2.95139});
  Dpoly c4 = Make_Dpoly({5.37034});
  Dpoly q1 = Make_Dpoly({inv_w, 0.86133});
  Dpoly q2 = Make_Dpoly({inv_w2, 1.68495 / w, 1.31703});
  Dpoly q3 = Make_Dpoly({inv_w2, 1.54203 / w, 2.95139});
  Dpoly q4 = Make_Dpoly({inv_w2, 1.14558 / w, 5.37034});

  // K0 = ((0.86133 x 1.31703) x 2.95139) x 5.37034, the base at s = 0.
  Dpoly k12{0, nullptr};
  Dpoly k123{0, nullptr};
  Dpoly k0{0, nullptr};
  Mult_Dpoly(c1, c2, &k12);
  Mult_Dpoly(k12, c3, &k123);
  Mult_Dpoly(k123, c4, &k0);

  // base = ((Q1 x Q2) x Q3) x Q4, degree 7.
  Dpoly d12{0, nullptr};
  Dpoly d123{0, nullptr};
  Dpoly den{0, nullptr};
  Mult_Dpoly(q1, q2, &d12);
  Mult_Dpoly(d12, q3, &d123);
  Mult_Dpoly(d123, q4, &den);

  // Z = 1 - H (s/W) - G (s/W)^2; numerator K0 Z.
  Dpoly zero_pair = Make_Dpoly({-g / w / w, -h / w, 1.0});
  Dpoly num{0, nullptr};
  Mult_Dpoly(k0, zero_pair, &num);

  Bilinear(num, den, fs, &section->num, &section->den);

  for (Dpoly* p :
       {&c1, &c2, &c3, &c4, &q1, &q2, &q3, &q4, &k12, &k123, &k0, &d12, &d123, &den, &zero_pair, &num}) {
    Free_Dpoly(p);
  }
}

}  // namespace corvane
