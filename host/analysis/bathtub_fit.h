// A measured bathtub extrapolated to low BER: each side's tail taken as a
// Gaussian in the Q scale,
//   left:  BER(t) = rho_L Q((t - mu_L) / sigma_L),  t right of the left crossing
//   right: BER(t) = rho_R Q((mu_R - t) / sigma_R),  t left of the right crossing
// with Q(x) = erfc(x / sqrt 2) / 2, mu the tail's mean crossing, sigma its
// rms and rho the share of decisions that a moved crossing can reach (for
// Gaussian-plus-dual-Dirac jitter on random NRZ data, 1/4 far in the tail:
// half the bits have an edge before them, and half of those edges sit on
// the nearer Dirac).
//
// The fit: on each side, the points of the flank that falls from the
// bathtub's edge to its minimum with lo <= BER <= hi, weighted least squares
// of Q^-1(BER / rho) against t (weights (rho phi(y))^2 / BER, the inverse
// variance of y for a Poisson count), rho searched over 1e-4 .. 1/2 for the
// smallest weighted residual when three or more points allow it, else
// rho_default. Far in the tail the pair's other Dirac adds
// Q(x + dj/sigma)/Q(x) ~ exp(-x dj / sigma) of the BER, so a band at low BER
// fits Gaussian-plus-dual-Dirac without bias; a band reaching high BER, where
// both Diracs and the core count, is biased towards a narrower eye.
#ifndef CORVANE_HOST_ANALYSIS_BATHTUB_FIT_H
#define CORVANE_HOST_ANALYSIS_BATHTUB_FIT_H

#include <vector>

namespace corvane::amisim {

struct TailFit {
  double mu = 0.0;     // [phase units]
  double sigma = 0.0;  // [phase units]
  double rho = 0.0;
  int points = 0;  // in the band; the fit holds with 2 or more
};

struct BathtubFit {
  TailFit left;
  TailFit right;
  bool ok() const { return left.points >= 2 && right.points >= 2; }
  // The span between the two tails' crossings of ber [phase units]; 0 when
  // they cross over or the fit does not hold.
  double Width_At(double ber) const;
};

// Q^-1(p) for 0 < p < 1.
double Inverse_Q(double p);

// phase ascending; ber at each phase (0 where nothing was counted).
BathtubFit Fit_Bathtub(const std::vector<double>& phase, const std::vector<double>& ber, double lo, double hi,
                       double rho_default = 0.25);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_ANALYSIS_BATHTUB_FIT_H
