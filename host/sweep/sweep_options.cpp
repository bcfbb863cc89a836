#include "host/sweep/sweep_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "host/models/closest_word.h"

namespace corvane::amisim {

namespace {

long ToLong(const std::string& option, const std::string& text, long lo, long hi) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || end != text.c_str() + text.size())
    throw UsageError(option + " needs a whole number, not \"" + text + "\"");
  if (v < lo || v > hi)
    throw UsageError(option + " must lie in " + std::to_string(lo) + " .. " + std::to_string(hi) + ", not " +
                     text);
  return v;
}

bool EndsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A model argument, which ends a --vary-channel list.
bool ModelFile(const std::string& s) {
  return EndsWith(s, ".ibs") || EndsWith(s, ".ami") || EndsWith(s, ".so") || EndsWith(s, ".dll");
}

constexpr MetricName kMetrics[] = {
    {"com", "com_dB", "dB"},
    {"eye-height-ber", "eye_height_ber_mV", "mV"},
    {"eye-width-ber", "eye_width_ber_ps", "ps"},
    {"peak-distortion", "eye_height_pd_mV", "mV"},
};

}  // namespace

bool Touchstone_Name(const std::string& s) {
  const std::size_t dot = s.rfind('.');
  if (dot == std::string::npos || s.size() < dot + 4) return false;
  const std::string ext = s.substr(dot + 1);
  if (std::tolower(static_cast<unsigned char>(ext.front())) != 's' ||
      std::tolower(static_cast<unsigned char>(ext.back())) != 'p')
    return false;
  for (std::size_t i = 1; i + 1 < ext.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(ext[i]))) return false;
  }
  return true;
}

const MetricName* FindMetric(const std::string& name) {
  for (const MetricName& m : kMetrics) {
    if (name == m.option) return &m;
  }
  return nullptr;
}

SweepArgs Parse_Sweep_Command_Line(SweepMode mode, int argc, const char* const* argv) {
  SweepArgs a;
  const char* command = mode == SweepMode::kSweep ? "sweep" : "optimise";
  std::vector<std::string> rest = {std::string("amisim ") + command};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0) {
      if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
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
    if (arg == "--vary") {
      a.vary.push_back(next());
    } else if (arg == "--vary-channel") {
      if (has_value) a.channels.push_back(value);
      while (i + 1 < argc && argv[i + 1][0] != '-' && !ModelFile(argv[i + 1]))
        a.channels.emplace_back(argv[++i]);
      if (a.channels.empty()) throw UsageError("--vary-channel needs one or more impulse files");
    } else if (arg == "--threads") {
      a.threads = static_cast<int>(ToLong(arg, next(), 1, 4096));
    } else if (arg == "--shard" && mode == SweepMode::kSweep) {
      try {
        a.shard = Parse_Shard(next());
      } catch (const SweepError& e) {
        throw UsageError(e.what());
      }
    } else if (arg == "--time-domain") {
      a.time_domain_bits = ToLong(arg, next(), 1, 1000000000L);
    } else if (arg == "--metric" && mode == SweepMode::kOptimise) {
      a.metric = next();
      if (FindMetric(a.metric) == nullptr)
        throw UsageError("--metric must be one of com eye-height-ber eye-width-ber peak-distortion, not " +
                         a.metric);
    } else if (arg == "--pre" && mode == SweepMode::kOptimise) {
      a.pre_name = next();
    } else if (arg == "--post" && mode == SweepMode::kOptimise) {
      a.post_name = next();
    } else if (arg == "--bits" || arg == "--no-time-domain" || arg == "--excerpt-bits") {
      throw UsageError(arg + " is not an option of amisim " + command +
                       ": points run the statistical flow; --time-domain BITS adds a time-domain run");
    } else {
      if (arg.rfind("--", 0) == 0) {
        // An option neither of this command nor of a link run: named with
        // the nearest of both.
        std::vector<std::string> known = {"--vary", "--vary-channel", "--threads", "--time-domain"};
        if (mode == SweepMode::kSweep) {
          known.emplace_back("--shard");
        } else {
          known.insert(known.end(), {"--metric", "--pre", "--post"});
        }
        known.insert(known.end(), Link_Option_Names().begin(), Link_Option_Names().end());
        if (std::find(known.begin(), known.end(), arg) == known.end()) {
          throw UsageError("unknown option " + arg + Did_You_Mean(arg, known) + " (see amisim " + command +
                           " --help)");
        }
      }
      rest.push_back(argv[i]);
    }
  }
  // A Touchstone channel axis stands for --channel in the single run's
  // checks (--fext, --next and --thru-ports need one).
  bool touchstone_axis = false;
  if (!a.channels.empty()) {
    for (const std::string& r : rest) {
      if (r == "--channel" || r.rfind("--channel=", 0) == 0 || r == "--impulse" ||
          r.rfind("--impulse=", 0) == 0)
        throw UsageError("--vary-channel with --impulse or --channel: give the channels one way");
    }
    std::size_t touchstone = 0;
    for (const std::string& file : a.channels) touchstone += Touchstone_Name(file) ? 1 : 0;
    touchstone_axis = touchstone > 0;
    if (touchstone_axis) {
      rest.push_back("--channel");
      rest.push_back(a.channels[0]);
    }
    if (touchstone_axis && touchstone != a.channels.size())
      throw UsageError("--vary-channel: Touchstone and impulse files in one axis");
  }
  std::vector<const char*> pass;
  for (const std::string& r : rest) pass.push_back(r.c_str());
  a.base = Parse_Command_Line(static_cast<int>(pass.size()), pass.data());
  if (touchstone_axis) a.base.channel_files.clear();
  a.base.time_domain = a.time_domain_bits > 0;
  if (a.time_domain_bits > 0) a.base.bits = a.time_domain_bits;
  return a;
}

}  // namespace corvane::amisim
