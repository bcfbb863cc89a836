// Bilinear transform of a continuous-time transfer function.
//
// H(s) = num_s(s) / den_s(s), s-domain polynomials highest power first, is
// mapped by s = 2 fs (1 - z^-1) / (1 + z^-1) (no pre-warping) onto
// num_z / den_z, z-domain polynomials with index i the coefficient of z^-i,
// both of nd + 1 coefficients (nd = order of den_s) and den_z[0] = 1.0.
// fs is the sample rate in samples per second. Requires
// 0 <= order(num_s) <= order(den_s); otherwise prints a message to standard
// output and leaves num_z and den_z untouched. Results are resized by the
// Dpoly rule and must not share arrays with the inputs.
#ifndef CORVANE_ANALOG_BILINEAR_H
#define CORVANE_ANALOG_BILINEAR_H

#include "analog/dpoly.h"

namespace corvane {

void Bilinear(Dpoly num_s, Dpoly den_s, double fs, Dpoly* num_z, Dpoly* den_z);

}  // namespace corvane

#endif  // CORVANE_ANALOG_BILINEAR_H
