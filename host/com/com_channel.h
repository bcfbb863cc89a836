// The channel's files brought to what the method needs: the differential
// two-port of each 4-port file (port 1 the transmitter's pair, port 2 the
// receiver's), on the uniform grid f_k = k df of the pulse computation.
//
// Differential two-port (pairs P1 = (in_p, in_n), P2 = (out_p, out_n)):
//   Sdd_ab = 1/2 (S(a_p, b_p) - S(a_p, b_n) - S(a_n, b_p) + S(a_n, b_n))
// with reference 2 R_0 (100 ohm for R_0 = 50 ohm).
//
// Grid: inside the file's range each entry's magnitude and unwrapped phase
// are interpolated linearly (the host's Resample_Polar). Below the first
// measured frequency f_1 the magnitude is held and the phase runs linearly
// from the multiple of pi nearest its extrapolation at DC to its value at
// f_1 (H(0) real). Above the last measured frequency the entries are 0.
//
// The method needs data from f_min or below up to f_b or above, spaced no
// wider than Delta_f (1 % slack): Check_Range refuses other files saying
// which bound they miss.
#ifndef CORVANE_HOST_COM_COM_CHANNEL_H
#define CORVANE_HOST_COM_COM_CHANNEL_H

#include <string>
#include <vector>

#include "host/channels/mixed_mode.h"
#include "host/channels/network.h"
#include "host/com/com_config.h"

namespace corvane::amisim::com {

Network Differential_Two_Port(const Network& four_port, const ThruPorts& ports);

// Throws ConfigError "<file>: ..." when n does not cover what c needs.
void Check_Range(const Network& n, const ComConfig& c, const std::string& file);

// n on the grid k df, k = 0 .. bins - 1 (see above).
Network On_Uniform_Grid(const Network& n, double df, std::size_t bins);

}  // namespace corvane::amisim::com

#endif  // CORVANE_HOST_COM_COM_CHANNEL_H
