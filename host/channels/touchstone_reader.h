// Reading Touchstone files (versions 1.x, 2.0 and 2.1) into a Network of S
// referred to 50 ohm at every port.
//
// Lines end in LF, CRLF or CR alike; "!" starts a comment anywhere. A line
// may hold at most kMaxTouchstoneLine bytes.
//
// The option line "# <unit> <parameter> <format> R <ohms>" is required (in
// version 2 before [Network Data]); its fields come in any order, each at
// most once (a second unit, parameter, format or R is refused, naming both),
// and default to GHz, S, MA and R 50. R may list one resistance per port
// (S data only). Later option lines are ignored. Units Hz, kHz, MHz, GHz;
// formats RI, MA and DB (20 log10 magnitude), angles in degrees.
//
// Version 1: the port count from the name (.sNp). Two-port data list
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
// Line layout of the data (both versions): pairs are never split across
// lines, so a line of an odd count of values (a frequency and whole pairs)
// starts a frequency point and a line of an even count (whole pairs)
// continues it. This takes the standard's rows (each matrix row on new
// lines, at most four pairs a line) and one line per point alike, and
// refuses, at the first line that breaks it, a layout that fits no reading:
// a point begun while the one before is short, values past a point's end,
// or pairs after a complete point.
//
// Port impedance comments (as a field solver writes them when it does not
// renormalise): after each point's data, "! Port Impedance" and 2N numbers,
// the real and imaginary part of each port's impedance [ohm] at that
// frequency, on that comment line and on continuation comment lines that hold
// only numbers (older exports put four ports a line and the first number
// right after "Impedance"). A single such comment before the data gives the
// impedances for every frequency. When the file's S data give no R on the
// option line and no [Reference], the data are referred to these complex
// impedances with the exporter's wave definition (a = (V + Z0 I) / (2
// sqrt(Z0)), b = (V - Z0 I) / (2 sqrt(Z0)), principal square root), unless
// the caller reads the option line alone.
//
// Conversion to the simulation's S (50 ohm at every port):
//   Z or Y data: S = (Z - 50 I)(Z + 50 I)^-1, S = (I - 50 Y)(I + 50 Y)^-1;
//     version 1 values are normalised to R (Z = R z, Y = y / R), version 2
//     values are in ohm and siemens.
//   S data with real references R_i other than 50 ohm (power waves):
//     S' = K (S - G)(I - G S)^-1 K^-1, G = diag((50 - R_i) / (50 + R_i)),
//     K = diag((R_i + 50) / (2 sqrt(50 R_i))).
//   S data with complex references Z0_i (the comments above), Q = diag(sqrt(Z0_i)):
//     S' = A B^-1, A = Q (I + S) - 50 Q^-1 (I - S), B = Q (I + S) + 50 Q^-1 (I - S)
//     (Z = Q (I + S)(I - S)^-1 Q without forming (I - S)^-1; for real Z0_i it
//     is the power-wave formula).
//   H and G parameters are refused.
//
// The file is read one line at a time: memory is one line plus the network
// data (frequencies and N^2 complex values per frequency).
//
// Every fault throws TouchstoneError with one line: "<file> line <n>:
// <fault>" (or "<file>: <fault>" for the file as a whole), <n> the first
// line where the file departs from the format, and what was expected there.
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

// Complex values that the network data may hold at most (2 GiB): points
// times ports squared.
inline constexpr long kMaxTouchstoneValues = 1L << 27;

// Bytes that a line may hold at most (a 400-port point on one line fits).
inline constexpr long kMaxTouchstoneLine = 64L << 20;

struct TouchstoneReadOptions {
  // Refer S data to the option line's R alone, setting aside port impedance
  // comments.
  bool option_line_only = false;
};

// Port impedance comments found in a file, and what became of them.
struct PortImpedanceComments {
  long count = 0;              // comments found (0: none)
  long first_line = 0;         // line of the first
  bool used = false;           // the data were referred to them
  bool per_frequency = false;  // one for each point (else one for all)
  std::vector<Complex> first;  // each port's impedance of the first [ohm]
};

struct TouchstoneFile {
  Network network;  // S at 50 ohm
  int version = 1;  // 1 or 2 (2.0 and 2.1)
  char parameter = 'S';
  std::string format = "MA";
  std::vector<double> reference;  // the file's per-port references [ohm]
  bool converted = false;         // Z or Y data turned into S
  bool renormalised = false;      // S referred to references other than 50 ohm
  PortImpedanceComments port_impedance;
};

// The port count that a name ending in .sNp (any case) gives; 0 otherwise.
int Ports_From_Name(const std::string& path);

// Reads the file at path. Throws TouchstoneError.
TouchstoneFile Read_Touchstone(const std::string& path, const TouchstoneReadOptions& options = {});

// Reads from a stream; name is used for the messages and its .sNp ending for
// the port count of a version 1 file. Throws TouchstoneError.
TouchstoneFile Read_Touchstone(std::istream& in, const std::string& name,
                               const TouchstoneReadOptions& options = {});

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_CHANNELS_TOUCHSTONE_READER_H
