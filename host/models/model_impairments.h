// The jitter, noise and modulation a model declares through the standard's
// reserved parameters, read as a host honours them.
//
// Each parameter's value in force comes from AMI_Init's output string when
// the parameter is Out or InOut and the model returned it there, else from
// the user's setting, else from its declaration (Value, the typical value of
// Range, Corner, List, Increment or Steps, or the Gaussian, Dual-Dirac, DjRj
// or Table format itself). Times are seconds for Type Float and unit
// intervals for Type UI; noise is in volts. Rj values are rms, Dj and DCD
// half peak to peak, Sj an amplitude:
//   Tx_Rj r               rj = r
//   Tx_Dj d, Tx_DCD c     dj_pp = 2 d, dcd_pp = 2 c
//   Tx_Sj a, Tx_Sj_Frequency f
//   Tx_Jitter (Gaussian m s)         rj = s (the mean moves every edge alike)
//             (Dual-Dirac m o s)     dj_pp = 2 o, rj = s
//             (DjRj lo hi s)         a uniform table over lo .. hi, rj = s
//             (Table ...)            its (time, probability) rows
//   Rx_Rj, Rx_Dj, Rx_DCD, Rx_Sj and Rx_Clock_Recovery_Rj/Dj/DCD/Sj likewise
//   for the receiver's sampling clock; Rx_Clock_PDF as Tx_Jitter, a DjRj as
//   the dual-Dirac of its span and a Table as a Gaussian of its rms (the
//   sampling clock has no table of its own)
//   Rx_Noise (Gaussian m s) or a value, Rx_GaussianNoise s: noise rms s;
//   Rx_UniformNoise a (half width): rms a / sqrt 3
//   Rx_Receiver_Sensitivity v: kept for the report
//   Modulation "PAM4": four levels
//   PAM4_LowerThreshold, PAM4_CenterThreshold, PAM4_UpperThreshold v: the
//   time domain's PAM4 slicers [V] (each one declared in place of the
//   statistical eye's threshold of that eye)
//   PAM4_Mapping "Gray" (or the level order 0132): amisim's own coding;
//   another mapping is named as unused
// Several parameters of one kind combine as independent sources do: rms
// values in quadrature, peak-to-peak values and amplitudes added.
#ifndef CORVANE_HOST_MODELS_MODEL_IMPAIRMENTS_H
#define CORVANE_HOST_MODELS_MODEL_IMPAIRMENTS_H

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "host/models/ami_definition.h"

namespace corvane::amisim {

struct ModelImpairments {
  // The transmitter's edges [s].
  double rj = 0.0;
  double dj_pp = 0.0;
  double dcd_pp = 0.0;
  double sj = 0.0;
  double sj_frequency = 0.0;          // [Hz]
  std::vector<double> table_times;    // [s]
  std::vector<double> table_weights;  // summing to 1
  // The receiver's sampling clock [s] and noise [V].
  double rx_rj = 0.0;
  double rx_dj_pp = 0.0;
  double rx_dcd_pp = 0.0;
  double rx_sj = 0.0;
  double noise_rms = 0.0;
  double sensitivity = 0.0;
  int levels = 0;  // 2 or 4 when Modulation says, else 0
  // PAM4 slicers [V]: lower, center, upper; NaN where not declared.
  double pam4_thresholds[3] = {std::nan(""), std::nan(""), std::nan("")};
  // One line per parameter taken: "Tx_Rj 1.5 ps rms (the .ami's value)".
  std::vector<std::string> used;
  // Reserved parameters declared that amisim reads but does not act on.
  std::vector<std::string> unused;
};

// Throws AmiDefinitionError naming the parameter and its line when a value
// that amisim acts on is not a number where one is needed, or a Table has no
// time and probability columns.
ModelImpairments Read_Model_Impairments(const AmiDefinition& def, const std::string& init_params_out,
                                        const std::vector<std::pair<std::string, std::string>>& sets,
                                        double bit_time);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_MODELS_MODEL_IMPAIRMENTS_H
