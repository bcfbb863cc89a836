// The jitter, noise and modulation the models declare (model_impairments.h)
// joined with the command line's: the command-line values add to the
// models' (rms values in quadrature, peak-to-peak values and amplitudes
// added), and the report says which came from where.
#ifndef CORVANE_HOST_LINK_DECLARED_IMPAIRMENTS_H
#define CORVANE_HOST_LINK_DECLARED_IMPAIRMENTS_H

#include <cstdio>
#include <string>
#include <vector>

#include "host/analysis/statistical_eye.h"
#include "host/models/model_impairments.h"
#include "host/stimulus/impairments.h"

namespace corvane::amisim {

// Adds a model's declared values to the statistical eye's options: the
// transmitter's edges, the receiver's sampling clock and noise, and its
// modulation when the options still say NRZ.
void Add_Declared(const ModelImpairments& m, StatEyeOptions& stat);

// Adds a model's declared transmitter jitter and receiver noise to the time
// domain's impairments (the sampling clock there is the receiver's own).
void Add_Declared(const ModelImpairments& m, Impairments& imp);

// The time domain's PAM4 slicers (lower, center, upper [V]): the
// statistical eye's thresholds, each replaced by the one the model declares
// (PAM4_LowerThreshold, ...). Slicers that would not ascend are not used:
// the eye's stay. line receives the report's text: the slicers and where
// each came from, or the warning why the model's were set aside.
std::vector<double> Pam4_Slicers(const std::vector<double>& eye_thresholds, const ModelImpairments& m,
                                 std::string& line);

// "declared     Tx_Rj 1 ps rms (the .ami's) [transmitter]" lines, then one
// line for the values in force, and the unused reserved parameters named
// once on a note line. models: (label, impairments) per model.
void Print_Declared(std::FILE* out,
                    const std::vector<std::pair<const char*, const ModelImpairments*>>& models,
                    const StatEyeOptions& in_force);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_LINK_DECLARED_IMPAIRMENTS_H
