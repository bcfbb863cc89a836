#include "analog/peaking_filter.h"

#include <cmath>
#include <initializer_list>

#include "analog/bilinear.h"
#include "analog/dpoly.h"
#include "base/array_alloc.h"

namespace corvane {

namespace {

// *p made to hold the given coefficients, highest power first; 0 when its
// array could not be had.
int Try_Make_Dpoly(Dpoly* p, std::initializer_list<double> coeffs, AllocShortfall* shortfall) {
  if (Try_New_Dpoly(p, static_cast<int>(coeffs.size()), shortfall) == 0) return 0;
  int i = 0;
  for (double c : coeffs) p->coeffs[i++] = c;
  return 1;
}

}  // namespace

int Try_Design_Peaking_Filter(double f, double gain_db, double shape, double fs, RecursiveSection* section,
                              AllocShortfall* shortfall) {
  const double w = (f + f) * 3.14159265358979;
  const double k = 1.0 - shape * shape;
  const double m = 1.0 - 2.0 / k;
  const double g = m + std::sqrt(std::pow(10.0, gain_db / 10.0) + m * m - 1.0);
  const double sign = shape >= 0.0 ? -2.0 : 2.0;
  const double h = sign * std::sqrt((1.0 / k - 1.0) * g);

  // 1/W^2 is 1/W divided by W again.
  const double inv_w = 1.0 / w;
  const double inv_w2 = 1.0 / w / w;
  Dpoly c1{0, nullptr}, c2{0, nullptr}, c3{0, nullptr}, c4{0, nullptr};
  Dpoly q1{0, nullptr}, q2{0, nullptr}, q3{0, nullptr}, q4{0, nullptr};
  Dpoly k12{0, nullptr}, k123{0, nullptr}, k0{0, nullptr};
  Dpoly d12{0, nullptr}, d123{0, nullptr}, den{0, nullptr};
  Dpoly zero_pair{0, nullptr}, num{0, nullptr};
  // Each step runs only when every step before it had its storage.
  const bool ok =
      Try_Make_Dpoly(&c1, {0.86133}, shortfall) != 0 && Try_Make_Dpoly(&c2, {1.31703}, shortfall) != 0 &&
      Try_Make_Dpoly(&c3, {2.95139}, shortfall) != 0 && Try_Make_Dpoly(&c4, {5.37034}, shortfall) != 0 &&
      Try_Make_Dpoly(&q1, {inv_w, 0.86133}, shortfall) != 0 &&
      Try_Make_Dpoly(&q2, {inv_w2, 1.68495 / w, 1.31703}, shortfall) != 0 &&
      Try_Make_Dpoly(&q3, {inv_w2, 1.54203 / w, 2.95139}, shortfall) != 0 &&
      Try_Make_Dpoly(&q4, {inv_w2, 1.14558 / w, 5.37034}, shortfall) != 0 &&
      // K0 = ((0.86133 x 1.31703) x 2.95139) x 5.37034, the base at s = 0.
      Try_Mult_Dpoly(c1, c2, &k12, shortfall) != 0 && Try_Mult_Dpoly(k12, c3, &k123, shortfall) != 0 &&
      Try_Mult_Dpoly(k123, c4, &k0, shortfall) != 0 &&
      // base = ((Q1 x Q2) x Q3) x Q4, degree 7.
      Try_Mult_Dpoly(q1, q2, &d12, shortfall) != 0 && Try_Mult_Dpoly(d12, q3, &d123, shortfall) != 0 &&
      Try_Mult_Dpoly(d123, q4, &den, shortfall) != 0 &&
      // Z = 1 - H (s/W) - G (s/W)^2; numerator K0 Z.
      Try_Make_Dpoly(&zero_pair, {-g / w / w, -h / w, 1.0}, shortfall) != 0 &&
      Try_Mult_Dpoly(k0, zero_pair, &num, shortfall) != 0 &&
      Try_Bilinear(num, den, fs, &section->num, &section->den, shortfall) != 0;

  for (Dpoly* p :
       {&c1, &c2, &c3, &c4, &q1, &q2, &q3, &q4, &k12, &k123, &k0, &d12, &d123, &den, &zero_pair, &num}) {
    Free_Dpoly(p);
  }
  if (!ok && shortfall != nullptr) shortfall->what = "the peaking filter's coefficients";
  return ok ? 1 : 0;
}

void Design_Peaking_Filter(double f, double gain_db, double shape, double fs, RecursiveSection* section) {
  if (Try_Design_Peaking_Filter(f, gain_db, shape, fs, section, nullptr) == 0) {
    Fatal_Error("allocation failure in dvector()");
  }
}

}  // namespace corvane
