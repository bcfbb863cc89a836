// Reading Touchstone files (versions 1.x, 2.0 and 2.1) into a Network of S
// referred to 50 ohm at every port.
//
// Version 1: the port count from the name (.sNp); the option line
// "# <unit> <parameter> <format> R <ohms>", fields in any order, each
// optional, defaults GHz S MA R 50; "!" comments anywhere. Two-port data list
// S11 S21 S12 S22; other port counts list the matrix row by row. After the
// network data of a two-port, noise parameters (5 values a line, starting at
// a frequency not above the last one) are skipped.
// Version 2.0/2.1: keyword lines [Version], [Number of Ports] (which must
// agree with a .sNp name), [Two-Port Data Order] 12_21|21_12 (two-ports),
// [Number of Frequencies] (which must agree with the data), [Number of Noise
// Frequencies], [Reference] (per-port references, over several lines if need
// be), [Matrix Format] Full|Lower|Upper (half a reciprocal matrix, mirrored),
// [Network Data], [Noise Data] (skipped), [End]; [Begin Information] ..
// [End Information] blocks are skipped. [Mixed-Mode Order] is refused.
//
// Values are read as a stream of numbers: a frequency point may span lines,
// and the next point starts on a new line. Units Hz, kHz, MHz, GHz; formats
// RI, MA and DB (20 log10 magnitude), angles in degrees.
//
// Conversion to the simulation's S (50 ohm at every port):
//   Z or Y data: S = (Z - 50 I)(Z + 50 I)^-1, S = (I - 50 Y)(I + 50 Y)^-1;
//     version 1 values are normalised to R (Z = R z, Y = y / R), version 2
//     values are in ohm and siemens.
//   S data with references R_i other than 50 ohm (power waves, real R_i):
//     S' = K (S - G)(I - G S)^-1 K^-1, G = diag((50 - R_i) / (50 + R_i)),
//     K = diag((R_i + 50) / (2 sqrt(50 R_i))).
//   H and G parameters are refused.
//
// The file is read one line at a time: memory is one line plus the network
// data (frequencies and N^2 complex values per frequency).
//
// Every fault throws TouchstoneError with one line: "<file> line <n>:
// <fault>" (or "<file>: <fault>" for the file as a whole).
#ifndef CORVANE_HOST_CHANNELS_TOUCHSTONE_READER_H
#define CORVANE_HOST_CHANNELS_TOUCHSTONE_READER_H

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/channels/network.h"

namespace corvane::amisim {

// A channel file that cannot be used: bad input, not a failure of a model.
class TouchstoneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ports that a file may have at most (the reader keeps N^2 values a point).
inline constexpr int kMaxTouchstonePorts = 1000;

struct TouchstoneFile {
  Network network;  // S at 50 ohm
  int version = 1;  // 1 or 2 (2.0 and 2.1)
  char parameter = 'S';
  std::string format = "MA";
  std::vector<double> reference;  // the file's per-port references [ohm]
  bool converted = false;         // Z or Y data turned into S
  bool renormalised = false;      // S referred to references other than 50 ohm
};

// The port count that a name ending in .sNp (any case) gives; 0 otherwise.
int Ports_From_Name(const std::string& path);

// Reads the file at path. Throws TouchstoneError.
TouchstoneFile Read_Touchstone(const std::string& path);

// Reads from a stream; name is used for the messages and its .sNp ending for
// the port count of a version 1 file. Throws TouchstoneError.
TouchstoneFile Read_Touchstone(std::istream& in, const std::string& name);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_CHANNELS_TOUCHSTONE_READER_H
