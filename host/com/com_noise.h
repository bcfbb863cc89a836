// The combined distribution of interference and noise at the sampling
// instant, and the amplitude A_ni that it exceeds with the detector error
// ratio.
//
// Y = sum_k a_k h_k + G: a_k independent symbols, uniform on the L levels
// (2 l / (L - 1) - 1, l = 0 .. L - 1), h_k the residual ISI cursors and the
// crosstalk cursors; G Gaussian with variance sigma_G^2 = sigma_TX^2 +
// sigma_J^2 + sigma_N^2. The symbol part's density is built on a grid of dv
// = A_s / 2000 (coarser when the cursors' magnitudes add up to more than
// kMaxDensityBins such bins: dv = sum |h_k| / kMaxDensityBins, so that the
// density stays within memory whatever the channel) by the host's
// InterferenceDensity (each cursor's mean and
// variance exact); cursors below 2 dv join G with their variance sigma_X^2
// h_k^2 (a sum of many tiny independent terms, Gaussian to the grid's
// resolution). Then
//   P(Y < y) = sum_i X[i] Phi((y - i dv) / sigma_G),
// a sum of positive terms (digits kept far below 1e-12), and A_ni = -y for
// P(Y < y) = DER_0, found by bisection to 1e-6 dv.
#ifndef CORVANE_HOST_COM_COM_NOISE_H
#define CORVANE_HOST_COM_COM_NOISE_H

#include <vector>

namespace corvane::amisim::com {

inline constexpr double kMaxDensityBins = 2e6;

struct Distribution {
  double dv = 0.0;               // [V]
  long lo = 0;                   // first bin of x
  std::vector<double> x;         // density of the symbol part on bins lo ..
  double sigma_g = 0.0;          // [V], with the small cursors
  double a_ni = 0.0;             // [V]
  double Lower(double y) const;  // P(Y < y)
};

// cursors: every residual ISI and crosstalk cursor [V]; sigma_g2 [V^2];
// a_s [V] > 0 sets the grid.
Distribution Combined_Distribution(std::vector<double> cursors, int levels, double sigma_g2, double a_s,
                                   double der_0);

// The density of Y at y (symbol part smoothed by G) [1/V].
double Density_At(const Distribution& d, double y);

}  // namespace corvane::amisim::com

#endif  // CORVANE_HOST_COM_COM_NOISE_H
