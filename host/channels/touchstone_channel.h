// A channel from Touchstone files: the through files cascaded into the
// victim's differential through response, and the crosstalk files into
// aggressor paths, each turned into an impulse response at the simulation's
// sample interval, with the checks a user needs to trust them.
//
// Through files (--channel, in cascade order): all 2-ports (single-ended,
// S21) or all of 4 ports or more. A 4-port's numbering is detected from its
// data (Detect_Thru_Ports) unless given; a file of more than 4 ports needs
// the ports given; the four through ports are taken out (the other ports
// terminated in the reference) and put in the order in_p, in_n, out_p,
// out_n, and the files are cascaded by the star product on their common
// frequencies. The victim's response is Sdd21 of the cascade.
// Aggressor files (--fext, --next): 4-ports from an aggressor pair to the
// victim pair, read with the victim's numbering (that of the through files,
// which must then agree) unless their ports are given (needed beyond 4
// ports); their Sdd21 gives an impulse response of the victim's length.
// A file whose S data are referred to the port impedances of its comments
// (see touchstone_reader.h) gets a note line saying so; read.option_line_only
// sets those comments aside.
// Ends: a source and a load of their own (terminations.h) make the victim's
// response the voltage transfer between them; its magnitude may then pass 1
// (a stronger source, an open load) and passivity is judged on S alone.
#ifndef CORVANE_HOST_CHANNELS_TOUCHSTONE_CHANNEL_H
#define CORVANE_HOST_CHANNELS_TOUCHSTONE_CHANNEL_H

#include <optional>
#include <string>
#include <vector>

#include "host/channels/mixed_mode.h"
#include "host/channels/sparam_to_impulse.h"
#include "host/channels/terminations.h"
#include "host/channels/touchstone_reader.h"

namespace corvane::amisim {

// |Sdd21| or the largest singular value may exceed 1 by this much before the
// network is reported as not passive.
inline constexpr double kPassivityTolerance = 1e-3;

struct AggressorFile {
  std::string path;
  bool near_end = false;           // NEXT (else FEXT)
  std::optional<ThruPorts> ports;  // aggressor in_p, in_n, victim out_p, out_n
};

struct TouchstoneChannelSpec {
  std::vector<std::string> through_files;
  std::optional<ThruPorts> thru_ports;  // for every through file
  std::vector<AggressorFile> aggressors;
  ImpulseSpec impulse;         // sample interval, bit time and length rules of the victim
  TouchstoneReadOptions read;  // for every file
  // A line held in memory (Line_Network: a 4-port, numbering B) among the
  // through stages, before through_files[line_at]; none when empty.
  std::optional<Network> line;
  std::size_t line_at = 0;
  std::string line_label;
  // A source and load other than the reference at the cascade's ends: the
  // victim's response is then their Terminated_Transfer, not Sdd21 (S21).
  std::optional<Terminations> ends;
};

struct AggressorPath {
  std::string label;  // "FEXT 1 (file)" ...
  bool near_end = false;
  ThruPorts ports;
  ChannelResponse response;  // impulse of the victim's length
};

struct TouchstoneChannel {
  ChannelResponse victim;
  bool single_ended = false;                // 2-port files: S21
  std::vector<ThruPorts> ports;             // used for each through file (empty for 2-ports)
  double largest_singular = 0.0;            // over every through file and the cascade
  double largest_singular_frequency = 0.0;  // [Hz]
  std::vector<AggressorPath> aggressors;
  std::vector<std::string> report;  // lines for standard output, "warning: ..." among them
  std::string description;          // one line for the summary
};

// Throws TouchstoneError (every fault of the files, one line naming the file).
TouchstoneChannel Build_Touchstone_Channel(const TouchstoneChannelSpec& spec);

// "IN_P,IN_N,OUT_P,OUT_N": four distinct port numbers from 1. Returns nullopt
// for any other text.
std::optional<ThruPorts> Parse_Ports(const std::string& text);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_CHANNELS_TOUCHSTONE_CHANNEL_H
