// The reference package and board lines as differential two-ports (S with
// reference 2 R_0, port 1 the die side), and the voltage transfer between
// the die terminations.
//
// With each element's single-ended value and omega = 2 pi f:
//   shunt C (die C_d, bump C_b, pad C_p):
//     s11 = s22 = -j omega C R_0 / (2 + j omega C R_0), s21 = s12 = 2 / (2 + j omega C R_0)
//   series L (L_s in each leg), z = j omega L / R_0:
//     s11 = s22 = z / (z + 2), s21 = s12 = 2 / (z + 2)
//   line of length z [mm], differential impedance Z_c, with
//     gamma(f) = gamma0 + a1 sqrt(f) + a2 f + j 2 pi f tau (f in GHz; gamma(0) = gamma0),
//     rho = (Z_c - 2 R_0) / (Z_c + 2 R_0), e = exp(-gamma z):
//     s11 = s22 = rho (1 - e^2) / (1 - rho^2 e^2), s21 = s12 = (1 - rho^2) e / (1 - rho^2 e^2)
// One side's package: shunt C_d(1), series L_s(1), .., shunt C_b, the line
// segments, shunt C_p, cascaded (Cascade_Two_Ports).
//
// Terminated transfer of the whole two-port s between source and load R_d
// (Gamma_i = (R_d,i - R_0) / (R_d,i + R_0)):
//   H_21 = s21 (1 - Gamma_1)(1 + Gamma_2) / ((1 - s11 Gamma_1)(1 - s22 Gamma_2) - s12 s21 Gamma_1 Gamma_2)
#ifndef CORVANE_HOST_COM_COM_PACKAGE_H
#define CORVANE_HOST_COM_COM_PACKAGE_H

#include <vector>

#include "host/channels/network.h"
#include "host/com/com_config.h"

namespace corvane::amisim::com {

// Each on the frequencies f [Hz].
Network Shunt_Capacitor(const std::vector<double>& f, double c, double r_0);
Network Series_Inductor(const std::vector<double>& f, double l, double r_0);
Network Line_Section(const std::vector<double>& f, double length_mm, double z_c, double r_0,
                     const LineModel& m);

// A line segment of the package: its length [mm] and impedance [ohm].
struct Segment {
  double length_mm = 0.0;
  double z_c = 100.0;
};

// The package of one side, die at port 1.
Network Package(const std::vector<double>& f, const DieModel& die, const std::vector<Segment>& segments,
                double r_0, const LineModel& line);

// a then b (port 2 of a meets port 1 of b): the star product of two
// two-ports in closed form, D = 1 - a22 b11,
//   s11 = a11 + a12 b11 a21 / D, s12 = a12 b12 / D,
//   s21 = b21 a21 / D,           s22 = b22 + b21 a22 b12 / D.
// The same frequencies in both.
Network Cascade_Two_Ports(const Network& a, const Network& b);

// Ports 1 and 2 swapped.
Network Reversed(const Network& two_port);

// H_21 at each frequency of the two-port s.
std::vector<Complex> Terminated_Transfer(const Network& s, double r_d_source, double r_d_load, double r_0);

}  // namespace corvane::amisim::com

#endif  // CORVANE_HOST_COM_COM_PACKAGE_H
