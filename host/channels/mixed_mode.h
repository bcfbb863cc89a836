// The differential through response of a single-ended network.
//
// Two single-ended ports p and n form one differential port. With the
// differential input on ports (in_p, in_n) and the output on (out_p, out_n):
//   Sdd21 = 1/2 (S(out_p, in_p) - S(out_p, in_n) - S(out_n, in_p) + S(out_n, in_n))
// the (2,1) entry of M S M^-1 with M pairing each p and n by +-1/sqrt(2).
// Numbering A, lines 1->2 and 3->4: in (1, 3), out (2, 4),
//   Sdd21 = 1/2 (S21 - S23 - S41 + S43).
// Numbering B, lines 1->3 and 2->4: in (1, 2), out (3, 4),
//   Sdd21 = 1/2 (S31 - S32 - S41 + S42).
// With source and load at the reference impedance, Sdd21 is the voltage
// transfer from the transmitter's output into a matched load to the
// receiver's input.
#ifndef CORVANE_HOST_CHANNELS_MIXED_MODE_H
#define CORVANE_HOST_CHANNELS_MIXED_MODE_H

#include <string>
#include <vector>

#include "host/channels/network.h"

namespace corvane::amisim {

// Ports numbered from 1, as in the file.
struct ThruPorts {
  int in_p = 1;
  int in_n = 3;
  int out_p = 2;
  int out_n = 4;
  bool operator==(const ThruPorts&) const = default;
};

inline constexpr ThruPorts kNumberingA{1, 3, 2, 4};
inline constexpr ThruPorts kNumberingB{1, 2, 3, 4};

// Numbering A or B of a 4-port through network, by which pairs of ports carry
// the larger transmission at its lowest frequency: |S21| + |S12| + |S43| +
// |S34| (A) against |S31| + |S13| + |S42| + |S24| (B). Crosstalk networks
// must not be told apart this way (their couplings inside a pair outweigh the
// crosstalk); they take the through network's numbering.
ThruPorts Detect_Thru_Ports(const Network& n);

// "in 1,3 out 2,4", with " (numbering A)" or " (numbering B)" when it is one.
std::string Describe_Ports(const ThruPorts& ports);

// Sdd21 at every frequency of n. The ports must be distinct and within n.
std::vector<Complex> Sdd21(const Network& n, const ThruPorts& ports);

// S21 of a two-port: the through response of a single-ended channel.
std::vector<Complex> S21(const Network& n);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_CHANNELS_MIXED_MODE_H
