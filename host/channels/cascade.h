// Cascading networks by the Redheffer star product of their S-matrices.
//
// Each network has 2m ports: ports 1..m on its left, m+1..2m on its right,
// and the right side of one meets the left side of the next, port for port.
// With A and B split into m x m blocks (1 left, 2 right):
//   S11 = A11 + A12 (I - B11 A22)^-1 B11 A21
//   S12 = A12 (I - B11 A22)^-1 B12
//   S21 = B21 (I - A22 B11)^-1 A21
//   S22 = B22 + B21 (I - A22 B11)^-1 A22 B12
// Only reflections inside the loop are inverted (I - B11 A22 stays well away
// from singular for passive networks), so a lossy through whose
// transmission falls to 1e-8 cascades without the loss of precision that
// the inversion of its T-matrix would bring.
#ifndef CORVANE_HOST_CHANNELS_CASCADE_H
#define CORVANE_HOST_CHANNELS_CASCADE_H

#include <stdexcept>
#include <vector>

#include "host/channels/network.h"

namespace corvane::amisim {

// a and b on the same frequencies, the same even number of ports.
Network Star_Product(const Network& a, const Network& b);

// The networks in order, left to right, each brought onto their Common_Grid
// first. Throws std::invalid_argument when the port counts differ or are odd,
// or the frequency ranges do not overlap.
Network Cascade(const std::vector<Network>& stages);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_CHANNELS_CASCADE_H
