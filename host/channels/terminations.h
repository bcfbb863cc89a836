// The channel's ends as a source and a load other than the reference: the
// voltage transfer of a network between a transmitter's source resistance
// and a receiver's termination, and an impulse response taken as a
// reflectionless line so that networks can be joined to it.
//
// Source and load, per single-ended port: a source of open-circuit voltage
// V_k behind R_s at each input port, a resistor R_l to ground at each output
// port. With the 50-ohm waves a = (V + Z0 I) / 2, b = (V - Z0 I) / 2 and
// G = (R - Z0) / (R + Z0), a terminated port gives a = G b + (1 - G) V_k / 2,
// so b = (I - S G)^-1 S c with c = (1 - G) V / 2, and the port voltages are
// V = a + b. The transfer returned is
//   T = 2 (V_out_p - V_out_n) / (V_in_p - V_in_n)   (4 ports, driven
//        differentially: V_in_p = -V_in_n)
//   T = 2 V_out / V_in                               (2 ports)
// which is Sdd21 (S21) when R_s = R_l = 50 ohm: the host's convention of a
// channel response, the voltage into a matched load per volt of the wave a
// matched source launches. Mode conversion inside the network is kept (the
// whole single-ended matrix is solved), and the common mode sees the same
// resistances as the differential one.
#ifndef CORVANE_HOST_CHANNELS_TERMINATIONS_H
#define CORVANE_HOST_CHANNELS_TERMINATIONS_H

#include <vector>

#include "host/channels/network.h"

namespace corvane::amisim {

// The source and load of a channel.
struct Terminations {
  double source_volts = 1.0;  // the stimulus's scale: T is multiplied by it
  double source_ohms = 50.0;  // R_s per leg, >= 0
  double load_ohms = 50.0;    // R_l per leg, > 0
};

// T at every frequency of n times source_volts. n: 4 ports in the order
// in_p, in_n, out_p, out_n, or 2 ports (in, out). Throws
// std::invalid_argument for another port count or resistances out of range.
std::vector<Complex> Terminated_Transfer(const Network& n, const Terminations& ends);

// The 4-port (numbering B: in 1,2 out 3,4) of a reflectionless differential
// line whose Sdd21 is the transform of impulse [V/s] at dt: S31 = S13 = S42
// = S24 = H(f) = dt sum h[k] e^(-j 2 pi f k dt), every other entry 0, on
// the frequencies 0, df, ... 1 / (2 dt) with df = 1 / (N dt), N the power
// of two at least twice the impulse's length.
Network Line_Network(const std::vector<double>& impulse, double dt);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_CHANNELS_TERMINATIONS_H
