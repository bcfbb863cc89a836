// Fuzz target: arbitrary text through the Touchstone reader, then small
// networks on through the differential response and the impulse conversion.
//
// The first byte picks the file name's ending (.s1p .s2p .s3p .s4p .s8p .ts,
// by its value mod 6): version 1 files take their port count from it; the
// parity of its value / 6 sets aside port impedance comments (odd) or not. The
// reader must either refuse with one line that starts with the name, or give
// a network whose frequencies are finite, >= 0 and strictly increasing, with
// N^2 finite values per frequency.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "host/channels/mixed_mode.h"
#include "host/channels/sparam_to_impulse.h"
#include "host/channels/touchstone_reader.h"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "broken promise: %s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::amisim;
  if (size == 0) return 0;
  static constexpr const char* kNames[6] = {"f.s1p", "f.s2p", "f.s3p", "f.s4p", "f.s8p", "f.ts"};
  const std::string name = kNames[data[0] % 6];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::istringstream in(text);
  TouchstoneFile file;
  try {
    TouchstoneReadOptions options;
    options.option_line_only = (data[0] / 6) % 2 == 1;
    file = Read_Touchstone(in, name, options);
  } catch (const TouchstoneError& e) {
    const std::string message = e.what();
    if (message.rfind(name + ":", 0) != 0 && message.rfind(name + " line ", 0) != 0)
      Broken("message does not start with the name", message);
    if (message.find('\n') != std::string::npos) Broken("message of more than one line", message);
    return 0;
  }
  const Network& n = file.network;
  if (n.ports < 1 || n.ports > kMaxTouchstonePorts) Broken("port count", text);
  if (n.frequencies.empty()) Broken("a network without frequencies", text);
  const std::size_t cells = static_cast<std::size_t>(n.ports) * static_cast<std::size_t>(n.ports);
  if (n.values.size() != n.frequencies.size() * cells) Broken("values per frequency", text);
  for (std::size_t k = 0; k < n.frequencies.size(); ++k) {
    const double f = n.frequencies[k];
    if (!std::isfinite(f) || f < 0.0 || (k > 0 && !(f > n.frequencies[k - 1]))) Broken("frequencies", text);
  }
  for (const Complex& v : n.values) {
    if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) Broken("a value that is not finite", text);
  }
  // Small networks go on to the time domain (short, to keep each run quick).
  if (n.size() <= 64 && (n.ports == 2 || n.ports == 4)) {
    const std::vector<Complex> h = n.ports == 2 ? S21(n) : Sdd21(n, Detect_Thru_Ports(n));
    ImpulseSpec spec;
    spec.length_ui = 4;
    const ChannelResponse r = Impulse_From_Response(n.frequencies, h, spec);
    if (r.impulse.size() != 4u * 32u) Broken("impulse length", text);
  }
  return 0;
}
