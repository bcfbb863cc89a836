// Bilinear transform of a continuous-time transfer function.
//
// H(s) = num_s(s) / den_s(s), s-domain polynomials highest power first, is
// mapped by s = 2 fs (1 - z^-1) / (1 + z^-1) (no pre-warping) onto
// num_z / den_z, z-domain polynomials with index i the coefficient of z^-i,
// both of nd + 1 coefficients (nd = order of den_s) and den_z[0] = 1.0.
// fs is the sample rate [samples/s].
//
// Before normalisation, with P = 2 fs (1 - z^-1), Q = 1 + z^-1, nn, nd the
// orders of num_s and den_s:
//   den_z = sum over k = 0 .. nd of den_s[k] P^(nd-k) Q^k
//   num_z = sum over k = nd - nn .. nd of num_s[k - (nd - nn)] P^(nd-k) Q^k
// each power built as power x factor, T = P^(nd-k) x Q^k (power of P as the
// first operand of Mult_Dpoly), then both divided by g = den_z[0] =
// den_s(2 fs), num_z before den_z at each index. DC gain is kept.
//
// Requires 0 <= nn <= nd; otherwise prints
// "Bilinear: order of num_s must be >= 0\n" or
// "Bilinear: order of num_s must be <= order of den_s\n" to standard output
// and leaves num_z and den_z untouched. g = 0 is not guarded (non-finite
// results). Results are resized by the Dpoly rule and must not share arrays
// with the inputs. All scratch is local to the call. A failed allocation ends
// the process through dvector's Fatal_Error (see Try_Bilinear).
#ifndef CORVANE_ANALOG_BILINEAR_H
#define CORVANE_ANALOG_BILINEAR_H

#include "analog/dpoly.h"

namespace corvane {

void Bilinear(Dpoly num_s, Dpoly den_s, double fs, Dpoly* num_z, Dpoly* den_z);

// Bilinear without the fatal path (base/soft_alloc.h): the same bits, and 1,
// or 0 when a polynomial could not be had; all scratch is released either
// way, num_z and den_z then hold what they held or an empty polynomial (both
// stay releasable), and *shortfall (when not null) names the block. Bilinear
// is this followed by Fatal_Error("allocation failure in dvector()") on 0.
int Try_Bilinear(Dpoly num_s, Dpoly den_s, double fs, Dpoly* num_z, Dpoly* den_z, AllocShortfall* shortfall);

}  // namespace corvane

#endif  // CORVANE_ANALOG_BILINEAR_H
