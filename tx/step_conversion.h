// Impulse/step conversion of the statistical flow.
//
// Impulse_To_Step: a centred step of 2n samples from an impulse response of n
// samples (sample k at k dt), with the running area stored before each sample
// is added:
//   r = 0.0;  for k: step[k] = 0.0, step[n + k] = r, r = impulse[k] * dt + r
//   h = r / 2.0;  step[i] = step[i] - h  for i = 0 .. 2n-1
// so the first half is -S/2 (S the area) and the last impulse sample never
// enters the step.
//
// Step_To_Impulse: the derivative of the step's second half s[k] = step[n + k],
//   impulse[i] = (0.59 * (s[i+1] - s[i-1]) + (-0.03) * (s[i+3] - s[i-3])) / dt
// computed in that arrangement, s read at an index below 0 as s[0] and above
// n - 1 as s[n - 1] (defined for every n >= 1; nothing outside the arrays is
// read).
//
// Units: dt [s]; impulse [V/s]; step [V]. The two arrays of a call must not
// overlap. n >= 0 (n == 0 does nothing). Neither allocates.
#ifndef CORVANE_TX_STEP_CONVERSION_H
#define CORVANE_TX_STEP_CONVERSION_H

namespace corvane {

// step: 2n values written; impulse: n values read.
void Impulse_To_Step(double* step, const double* impulse, int n, double dt);
// impulse: n values written; step: 2n values, only step[n .. 2n-1] read.
void Step_To_Impulse(double* impulse, const double* step, int n, double dt);

}  // namespace corvane

#endif  // CORVANE_TX_STEP_CONVERSION_H
