// The response of a model whose AMI_Init returns no impulse response
// (Init_Returns_Impulse False) but which has AMI_GetWave, found as hosts do:
// a step through AMI_GetWave, differentiated.
//
// An instance of its own (AMI_Init on init_impulse, closed afterwards, so the
// instance that runs the data never sees the step) gets, in blocks,
//   u[i] = -G/2                  for i < settle
//   u[settle + k] = -G/2 + S[k]  for k = 0 .. n-1
// with S[k] = sum_{j<=k} drive[j] dt the step response of the drive impulse
// and G = S[n-1] its final value: a step of one volt (+-0.5) through the
// drive's path, after a run at its start value long enough for the model to
// settle (settle: the drive's length, at least 16 bits, in whole bits). The
// model's output y gives the impulse response of drive and model together,
//   g[k] = (y[settle + k] - y[settle + k - 1]) / dt   [V/s], k = 0 .. n-1.
// A linear model with impulse response m gives g = drive * m (convolution,
// cut at n samples): for a transmitter the drive is a unit impulse (g is
// the model's own response), for a receiver the link before it.
#ifndef CORVANE_HOST_ANALYSIS_GETWAVE_RESPONSE_H
#define CORVANE_HOST_ANALYSIS_GETWAVE_RESPONSE_H

#include <string>
#include <vector>

#include "host/models/ami_library.h"

namespace corvane::amisim {

// Throws AmiModelFailure when the model refuses a call or returns samples
// that are not finite.
std::vector<double> Response_From_GetWave(const AmiLibrary& lib, const std::string& params_in,
                                          const std::vector<double>& init_impulse,
                                          const std::vector<double>& drive, double dt, double bit_time);

// A unit impulse of n samples at dt: 1/dt at sample 0 [V/s].
std::vector<double> Unit_Impulse(std::size_t n, double dt);

// (a * b)[k] dt for k = 0 .. a.size()-1: the impulse response of two
// impulse responses in cascade, cut at a's length [V/s]. b's trailing
// samples below 1e-12 of its peak are left out.
std::vector<double> Cascade_Impulses(const std::vector<double>& a, const std::vector<double>& b, double dt);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_ANALYSIS_GETWAVE_RESPONSE_H
