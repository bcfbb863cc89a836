// Peaking filter design: a seventh-order all-pole low-pass base scaled to f,
// times a zero pair of gain gain_db at f, with unit gain at DC, discretised by
// the bilinear transform into a RecursiveSection.
//
//   H(s) = K0 Z(s) / base(s),  p = s / W,  W = 2 pi f  (pi = 3.14159265358979)
//   base(s) = (p + 0.86133) (p^2 + 1.68495 p + 1.31703)
//             (p^2 + 1.54203 p + 2.95139) (p^2 + 1.14558 p + 5.37034)
//   K0 = 0.86133 * 1.31703 * 2.95139 * 5.37034 = base(0)
//   Z(s) = 1 - H p - G p^2, with K = 1 - shape^2, M = 1 - 2 / K,
//   G = M + sqrt(10^(gain_db / 10) + M^2 - 1), H = -+2 sqrt((1 / K - 1) G)
//   (sign - for shape >= 0), so that |Z(jW)|^2 = (1 + G)^2 + H^2 = 10^(gain_db / 10).
//
// The base alone is about 3.01 dB down at f; gain_db = 0 gives Z = 1 (exactly
// for shape 0). Arguments: f [Hz], gain_db [dB], shape (|shape| < 1), fs
// [samples/s]. Result: section->num and section->den, 8 coefficients each
// (index i = coefficient of z^-i, den[0] = 1), resized by the Dpoly rule; the
// section's state and pos are left as they are (a state of another length is
// made afresh by the next sample). No range is checked: |shape| >= 1, or a
// negative gain_db with shape != 0, gives non-finite coefficients.
// Working values are local to the call. A failed allocation ends the process
// through dvector's Fatal_Error (see Try_Design_Peaking_Filter).
#ifndef CORVANE_ANALOG_PEAKING_FILTER_H
#define CORVANE_ANALOG_PEAKING_FILTER_H

#include "analog/recursive_section.h"

namespace corvane {

void Design_Peaking_Filter(double f, double gain_db, double shape, double fs, RecursiveSection* section);
// The design without the fatal path, for a model's construction
// (base/soft_alloc.h): the same bits and 1, or 0 when a polynomial could not
// be had; the scratch is released either way, section->num and den stay
// releasable, and *shortfall (when not null) names the block. Follow it with
// Try_Prepare_RecursiveSection so that running allocates nothing.
// Design_Peaking_Filter is this followed by dvector's Fatal_Error on 0.
int Try_Design_Peaking_Filter(double f, double gain_db, double shape, double fs, RecursiveSection* section,
                              AllocShortfall* shortfall);

}  // namespace corvane

#endif  // CORVANE_ANALOG_PEAKING_FILTER_H
