// Noise and transmitter jitter for the time-domain flow, the same that the
// statistical eye assumes, drawn reproducibly from a seed.
//
// Random numbers are counter-based: draw i of stream s under seed k is a
// function of (k, s, i) alone (splitmix64 finalisers), so a block split or a
// restart gives the same values and no state is shared.
//   Uniform: (u + 0.5) 2^-53 with u the top 53 bits, in (0, 1).
//   Gaussian: Box-Muller of draws 2i and 2i + 1 (|z| < 8.6 by construction).
//
// Edge n (the transition into bit n, n >= 1) moves by
//   tau_n = rj z_n + (dj / 2) d_n + (dcd / 2) r_n   [s]
// with z_n Gaussian, d_n = +-1 with equal probability (dual-Dirac), r_n = +1
// for a rising edge and -1 for a falling one (duty-cycle distortion).
// Each edge is moved on its own (uncorrelated jitter). Per decision instead,
// decision n sees every edge moved by tau_n with r_n = +-1 drawn with equal
// probability: the stimulus delayed as a whole, which through a linear
// channel is the received waveform read at the sampling instant minus tau_n
// (EyeSpec::sample_shift does that).
//
// Stimulus: bit n holds +-0.5 over samples n spb .. n spb + spb - 1; an edge
// at sample e = n spb + tau_n / dt = n spb + k + f (0 <= f < 1) is the step
// delayed by linear interpolation between whole samples:
//   x[i] = a_{n-1} + (a_n - a_{n-1}) u[i],  u = 0 before e's sample k, 1 - f
//   at n spb + k, 1 after,
// superposed over all edges, so a pulse moved by tau is the pulse response
// interpolated linearly, as the statistical eye reads it.
//
// Noise: sample i of the received waveform gains noise_rms z'_i.
#ifndef CORVANE_TOOLS_AMISIM_IMPAIRMENTS_H
#define CORVANE_TOOLS_AMISIM_IMPAIRMENTS_H

#include <cstdint>
#include <vector>

namespace corvane::amisim {

struct Impairments {
  double noise_rms = 0.0;  // [V]
  double rj = 0.0;         // [s] rms
  double dj = 0.0;         // [s] peak to peak
  double dcd = 0.0;        // [s]
  std::uint64_t seed = 1;
  // false: each edge moves on its own; true: every decision sees the whole
  // stimulus moved by its own draw (the statistical eye's jitter model).
  bool per_decision = false;
  bool any_jitter() const { return rj > 0.0 || dj > 0.0 || dcd > 0.0; }
};

double Uniform_Draw(std::uint64_t seed, std::uint64_t stream, std::uint64_t i);
double Gaussian_Draw(std::uint64_t seed, std::uint64_t stream, std::uint64_t i);

// tau_n [s] for the edge into bit n.
double Edge_Shift(const Impairments& imp, std::uint64_t n, bool rising);
// tau_n [s] for decision n (per_decision).
double Decision_Shift(const Impairments& imp, std::uint64_t n);

// The jittered NRZ stimulus of bits (0 or 1) at spb samples per bit of dt [s].
class JitteredNrz {
 public:
  JitteredNrz(const std::vector<std::uint8_t>& bits, int samples_per_bit, double dt, const Impairments& imp);
  // Samples start .. start + count - 1 into wave.
  void Fill(long start, double* wave, long count) const;

 private:
  const std::vector<std::uint8_t>& bits_;
  int spb_;
  double dt_;
  Impairments imp_;
  long reach_;  // bound on |k| + 1 over all edges [samples]
};

// Adds noise_rms z'_i to wave[0 .. count) for received samples start ...
void Add_Receiver_Noise(const Impairments& imp, long start, double* wave, long count);

}  // namespace corvane::amisim

#endif  // CORVANE_TOOLS_AMISIM_IMPAIRMENTS_H
