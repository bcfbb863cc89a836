#include "host/cli/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "host/stimulus/prbs.h"

namespace corvane::amisim {

namespace {

double ToDouble(std::string_view option, const std::string& text, double lo, double hi) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) {
    throw UsageError(std::string(option) + " needs a number, not \"" + text + "\"");
  }
  if (v < lo || v > hi) {
    char range[96];
    std::snprintf(range, sizeof range, " must lie in %g .. %g", lo, hi);
    throw UsageError(std::string(option) + range + ", not " + text);
  }
  return v;
}

long ToLong(std::string_view option, const std::string& text, long lo, long hi) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || end != text.c_str() + text.size()) {
    throw UsageError(std::string(option) + " needs a whole number, not \"" + text + "\"");
  }
  if (v < lo || v > hi) {
    throw UsageError(std::string(option) + " must lie in " + std::to_string(lo) + " .. " +
                     std::to_string(hi) + ", not " + text);
  }
  return v;
}

}  // namespace

Options Parse_Command_Line(int argc, const char* const* argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0) {
      if (const std::size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--set", 0) != 0) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        has_value = true;
      }
    }
    auto next = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--model") {
      o.model_name = next();
    } else if (arg == "--platform") {
      o.platform = next();
    } else if (arg == "--set" || arg.rfind("--set=", 0) == 0) {
      const std::string setting = arg == "--set" ? next() : arg.substr(6);
      const std::size_t eq = setting.find('=');
      if (eq == std::string::npos || eq == 0)
        throw UsageError("--set needs NAME=VALUE, not \"" + setting + "\"");
      std::string v = setting.substr(eq + 1);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      o.sets.emplace_back(setting.substr(0, eq), v);
    } else if (arg == "--bit-rate") {
      o.bit_rate = ToDouble(arg, next(), 1e-3, 1000.0) * 1e9;
    } else if (arg == "--samples-per-bit") {
      o.samples_per_bit = static_cast<int>(ToLong(arg, next(), 4, 1024));
      o.samples_per_bit_given = true;
    } else if (arg == "--loss-db") {
      o.loss_db = ToDouble(arg, next(), 0.0, 100.0);
    } else if (arg == "--skin-fraction") {
      o.skin_fraction = ToDouble(arg, next(), 0.0, 1.0);
    } else if (arg == "--delay-ps") {
      o.delay = ToDouble(arg, next(), 0.0, 1e6) * 1e-12;
    } else if (arg == "--channel-ui") {
      o.channel_ui = static_cast<int>(ToLong(arg, next(), 2, 100000));
    } else if (arg == "--impulse") {
      o.impulse_file = next();
    } else if (arg == "--bits") {
      o.bits = ToLong(arg, next(), 1, 1000000000L);
    } else if (arg == "--prbs") {
      o.prbs_order = static_cast<int>(ToLong(arg, next(), 7, 31));
      if (!Prbs_Supported(o.prbs_order)) throw UsageError("--prbs must be one of 7 9 11 13 15 20 23 31");
    } else if (arg == "--block") {
      o.block_samples = ToLong(arg, next(), 1, 100000000L);
    } else if (arg == "--ignore-bits") {
      o.ignore_bits = ToLong(arg, next(), 0, 1000000000L);
    } else if (arg == "--no-time-domain") {
      o.time_domain = false;
    } else if (arg == "--threads") {
      o.threads = static_cast<int>(ToLong(arg, next(), 1, 256));
    } else if (arg == "--excerpt-bits") {
      o.excerpt_bits = ToLong(arg, next(), 0, 100000);
    } else if (arg == "-o" || arg == "--out") {
      o.out_dir = next();
    } else if (arg == "--no-progress") {
      o.progress = false;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg + " (see amisim --help)");
    } else {
      positional.push_back(arg);
    }
  }
  if (o.help || o.version) return o;
  if (positional.size() == 1) {
    o.ibs_file = positional[0];
  } else if (positional.size() == 2) {
    o.library = positional[0];
    o.ami_file = positional[1];
  } else {
    throw UsageError(positional.empty()
                         ? "no model given: amisim MODEL.ibs, or amisim LIBRARY.so MODEL.ami"
                         : "too many arguments: amisim MODEL.ibs, or amisim LIBRARY.so MODEL.ami");
  }
  if (o.out_dir.empty()) throw UsageError("--out needs a folder");
  return o;
}

const char* Help_Text() {
  return R"(NAME
       amisim - stand-in channel simulator for IBIS-AMI transmitter models

SYNOPSIS
       amisim [OPTION]... MODEL.ibs
       amisim [OPTION]... LIBRARY.so MODEL.ami

DESCRIPTION
       amisim loads a Tx AMI model the way a channel simulator does: from the
       Executable line of an IBIS file's [Algorithmic Model] section for this
       platform, or from a shared library and its parameter-definition (.ami)
       file. The library is opened with dlopen and AMI_Init, AMI_GetWave and
       AMI_Close are looked up by their plain names; a library that lacks a
       required entry point, or an .ami file that does not parse, is refused.

       The model's Model_Specific In parameters take their .ami defaults and
       the --set overrides, each checked against its Range or List, and go to
       AMI_Init as (root (NAME VALUE)...). The model's returned parameter
       string and message are printed.

       Statistical flow: AMI_Init receives the channel's impulse response; the
       returned impulse response of channel plus transmitter gives the pulse
       response, its main cursor, pre- and post-cursor ISI, and the
       peak-distortion eye height and width (data of +-0.5 per bit).

       Time-domain flow: a PRBS of +-0.5 per bit goes through AMI_GetWave in
       blocks, then through the channel (FFT overlap-add); the first
       Ignore_Bits bits of model output and the channel's memory after them
       are left out of the eye diagram, a density histogram over two unit
       intervals in which the eye height and width are measured at the best
       sampling phase.

       The built-in channel is a lossy transmission line: skin-effect loss
       growing with the square root of frequency and dielectric loss growing
       with frequency, minimum phase, after a pure delay, with its loss at the
       Nyquist frequency set by --loss-db.

OPTIONS
   Model
       --model NAME       [Model] of the IBIS file to use (default: the first
                          with an Executable line for the platform)
       --platform TOKEN   Executable platform (default Linux_gcc_64;
                          Windows_VisualStudio_64 in amisim.exe)
       --set NAME=VALUE   set a Model_Specific In parameter; repeatable. A
                          value outside the declared Range or List is refused.
       --ignore-bits N    bits of model output to discard (default: the .ami
                          file's Ignore_Bits)

   Link
       --bit-rate GBPS    bit rate in Gb/s (default 10)
       --samples-per-bit N
                          samples per unit interval (default 32)
       --loss-db DB       built-in channel: loss at Nyquist (default 20)
       --skin-fraction F  built-in channel: share of that loss due to the skin
                          effect, 0 to 1 (default 0.3)
       --delay-ps PS      built-in channel: delay (default 250)
       --channel-ui N     built-in channel: length of the impulse response in
                          unit intervals (default 64)
       --impulse FILE     use this impulse response [V/s] instead: one value
                          per line at bit time / samples per bit, or two
                          columns time [s] and value, evenly spaced (the time
                          step then sets the samples per bit); "#" comments

   Time domain
       --bits N           bits to simulate (default 100000)
       --prbs N           PRBS order: 7 9 11 13 15 20 23 31 (default 15)
       --block N          samples per AMI_GetWave call (default 1024)
       --excerpt-bits N   bits of waveform written to waveform.csv (default 200)
       --no-time-domain   run the statistical flow only
       --threads N        threads of the time-domain pipeline: the stimulus
                          and AMI_GetWave on one, the channel's FFTs on
                          (N - 2) / 2, their sum on one, the eye on (N - 2) / 2
                          (default: the cores, at most 8; 1 runs everything on
                          one thread). Results do not depend on it.

   Output
       -o, --out DIR      folder for the CSV files (default amisim_out)
       --no-progress      no progress bar (it is shown only when standard error
                          is a terminal)
       -h, --help         this text
       --version          program version

OUTPUT
       Standard output: the model, the parameter strings, the channel and a
       table of main cursor, first pre- and post-cursor, ISI, eye height [mV]
       and width [ps, UI] for the channel alone and with the transmitter.

       Files in DIR: impulse.csv (time_ps, channel_V_per_s,
       channel_tx_V_per_s), pulse.csv (time_ps, channel_mV, channel_tx_mV),
       waveform.csv (time_ps, tx_mV, rx_mV), eye.csv (histogram: first row
       the column times in ps, then one row per voltage in mV with its
       counts), eye_opening.csv (time_ps, statistical_mV, time_domain_mV:
       vertical opening per phase) and summary.csv. The script
       host/reports/plot_amisim.py turns them into pictures.

EXIT STATUS
       0 on success; 1 when a file, the model or a value is refused (one line
       on standard error gives the reason); 2 on a bad command line.

EXAMPLES
       amisim build/corvane_q4_vtr_ami_tx.ibs
       amisim --set TXPOSTCURSOR=10 --loss-db 25 --bits 1000000 -o out/pc10 \
              build/corvane_q4_vtr_ami_tx.ibs
       amisim --impulse my_channel.txt lib.so lib.ami
)";
}

}  // namespace corvane::amisim
