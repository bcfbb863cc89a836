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
//   tau_n = rj z_n + (dj / 2) d_n + (dcd / 2) r_n + sj sin(2 pi f n T + phi) + g_n   [s]
// with z_n Gaussian, d_n = +-1 with equal probability (dual-Dirac), r_n = +1
// for a rising edge and -1 for a falling one (duty-cycle distortion), the
// sinusoid's phase phi uniform (one draw per seed, T the bit time) and g_n
// drawn from the jitter table (weights normalised to their sum).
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
// The receiver's sampling clock moves decision n's instant late by
//   s_n = rx_rj z''_n + (rx_dj / 2) d'_n + (rx_dcd / 2) (-1)^n + rx_sj sin(2 pi u_n)   [s]
// with z''_n Gaussian, d'_n = +-1 with equal probability, the duty-cycle
// distortion alternating between even and odd decisions (a half-rate clock)
// and u_n uniform: the arcsine density drawn per decision, the clock's Sj
// being known by its amplitude alone. The decision then reads the received
// waveform at the sampling instant plus s_n.
//
// Noise: sample i of the received waveform gains noise_rms z'_i.
#ifndef CORVANE_HOST_STIMULUS_IMPAIRMENTS_H
#define CORVANE_HOST_STIMULUS_IMPAIRMENTS_H

#include <cstdint>
#include <deque>
#include <vector>

#include "host/stimulus/prbs.h"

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
  double sj = 0.0;            // [s] amplitude (half peak to peak) of sinusoidal jitter
  double sj_frequency = 0.0;  // [Hz]
  // A tabulated density of edge offsets: times [s] and weights summing to 1,
  // of one length (empty for none).
  std::vector<double> jitter_table_times{};
  std::vector<double> jitter_table_weights{};
  // The receiver's sampling-clock jitter [s]: rms, peak to peak, peak to
  // peak, amplitude.
  double rx_rj = 0.0;
  double rx_dj = 0.0;
  double rx_dcd = 0.0;
  double rx_sj = 0.0;
  bool any_clock_jitter() const { return rx_rj > 0.0 || rx_dj > 0.0 || rx_dcd > 0.0 || rx_sj > 0.0; }
  // The transmitter's.
  bool any_jitter() const {
    return rj > 0.0 || dj > 0.0 || dcd > 0.0 || sj > 0.0 || !jitter_table_times.empty();
  }
};

double Uniform_Draw(std::uint64_t seed, std::uint64_t stream, std::uint64_t i);
double Gaussian_Draw(std::uint64_t seed, std::uint64_t stream, std::uint64_t i);

// tau_n [s] for the edge into bit n, bit_time T [s].
double Edge_Shift(const Impairments& imp, std::uint64_t n, bool rising, double bit_time);
// tau_n [s] for decision n (per_decision).
double Decision_Shift(const Impairments& imp, std::uint64_t n, double bit_time);
// A bound on |tau_n| [s] (|z_n| < 8.6).
double Jitter_Reach(const Impairments& imp);
// s_n [s] for decision n, a late sampling instant positive.
double Clock_Shift(const Impairments& imp, std::uint64_t n);
// A bound on |s_n| [s].
double Clock_Reach(const Impairments& imp);

// The symbols sent, 0 .. levels - 1 (level index, lowest first): for NRZ the
// bits, the PRBS of an order (random_seed 0), or independent equiprobable
// bits, bit n = Uniform_Draw(random_seed, 0, n) < 1/2. For PAM4 the same bits
// taken in pairs, the first the more significant, Gray-coded to the levels
//   00 -> 0 (-1/2), 01 -> 1 (-1/6), 11 -> 2 (+1/6), 10 -> 3 (+1/2):
// from PRBS13 and PRBS31 these are the PRBS13Q and PRBS31Q test patterns.
class BitStream {
 public:
  BitStream(int prbs_order, std::uint64_t random_seed, int levels = 2);
  int Next();
  int levels() const { return levels_; }

 private:
  int Next_Bit();

  Prbs prbs_;
  std::uint64_t seed_;
  std::uint64_t next_ = 0;
  int levels_;
};

// The level [of the swing] of symbol s of `levels` (2 or 4): -1/2 .. +1/2 in
// equal steps.
inline double Symbol_Level(int s, int levels) { return (2.0 * s - (levels - 1)) / (2.0 * (levels - 1)); }
// The two bits that PAM4 symbol s carries (Gray code: 0 00, 1 01, 2 11, 3 10).
inline int Pam4_Bits(int s) { return s ^ (s >> 1); }

// The jittered stimulus of a symbol stream (NRZ or PAM4, levels as
// Symbol_Level; a rising edge is a step up) at spb samples per bit of dt [s],
// `bits` bits in all, block after block.
class JitteredNrz {
 public:
  JitteredNrz(const BitStream& bits, long bit_count, int samples_per_bit, double dt, const Impairments& imp);
  // Samples start .. start + count - 1 into wave; each call starts where the
  // last one ended (the first at 0). The bits it needs are drawn as it goes
  // and dropped when no later sample depends on them.
  void Fill(long start, double* wave, long count);

 private:
  int Bit(long n);  // 0 .. bit_count - 1, not before front_

  BitStream source_;
  long bit_count_;
  int spb_;
  double dt_;
  Impairments imp_;
  long reach_;                     // bound on |k| + 1 over all edges [samples]
  std::deque<std::uint8_t> held_;  // bits front_ .. front_ + held_.size() - 1
  long front_ = 0;
};

// Adds noise_rms z'_i to wave[0 .. count) for received samples start ...
void Add_Receiver_Noise(const Impairments& imp, long start, double* wave, long count);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_STIMULUS_IMPAIRMENTS_H
