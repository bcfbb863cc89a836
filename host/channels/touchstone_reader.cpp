#include "host/channels/touchstone_reader.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string_view>

namespace corvane::amisim {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view v) {
  while (!v.empty() && IsSpace(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsSpace(v.back())) v.remove_suffix(1);
  return v;
}

// Lower case, runs of white space made one space.
std::string Folded(std::string_view v) {
  std::string s;
  for (const char c : Trim(v)) {
    if (IsSpace(c)) {
      if (!s.empty() && s.back() != ' ') s.push_back(' ');
    } else {
      s.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
  }
  return s;
}

// Splits off the next white-space separated token of v (empty at the end).
std::string_view NextToken(std::string_view& v) {
  while (!v.empty() && IsSpace(v.front())) v.remove_prefix(1);
  std::size_t n = 0;
  while (n < v.size() && !IsSpace(v[n])) ++n;
  const std::string_view token = v.substr(0, n);
  v.remove_prefix(n);
  return token;
}

enum class Parsed { kNumber, kNotNumber, kNotFinite };

Parsed ParseNumber(std::string_view token, double& value) {
  std::string_view t = token;
  if (t.size() > 1 && t.front() == '+') t.remove_prefix(1);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return Parsed::kNotNumber;
  return std::isfinite(value) ? Parsed::kNumber : Parsed::kNotFinite;
}

std::string Quoted(std::string_view token) {
  constexpr std::size_t kShown = 40;
  std::string s = "\"";
  s.append(token.substr(0, kShown));
  if (token.size() > kShown) s += "...";
  return s + "\"";
}

std::string Num(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", x);
  return text;
}

// True when text starts with the words of lower (lower case, one space
// between words), any case and any run of white space between them; end is
// set just past them.
bool StartsWithWords(std::string_view text, std::string_view lower, std::size_t& end) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  for (std::size_t k = 0; k < lower.size(); ++k) {
    if (lower[k] == ' ') {
      if (i >= text.size() || !IsSpace(text[i])) return false;
      while (i < text.size() && IsSpace(text[i])) ++i;
      continue;
    }
    if (i >= text.size()) return false;
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[k]) return false;
    ++i;
  }
  end = i;
  return true;
}

enum class MatrixFormat { kFull, kLower, kUpper };

constexpr const char* kOptionLineForm = "\"# <unit> <parameter> <format> R <ohms>\"";

class Reader {
 public:
  // size_hint: the file's size in bytes (0 when unknown), for sizing the
  // storage once from the first frequency point.
  Reader(std::istream& in, const std::string& name, std::uintmax_t size_hint,
         const TouchstoneReadOptions& options)
      : buf_(in.rdbuf()), name_(name), size_hint_(size_hint), options_(options) {}

  TouchstoneFile Run() {
    for (std::string line; NextLine(line);) {
      line_bytes_ = line.size() + 1;
      bytes_ += line_bytes_;
      std::string_view v(line);
      const std::size_t bang = v.find('!');
      if (bang != std::string_view::npos) v = v.substr(0, bang);
      v = Trim(v);
      if (v.empty()) {
        if (bang != std::string_view::npos && !in_information_ && !skipping_noise_)
          Comment(std::string_view(line).substr(bang + 1));
        continue;
      }
      ImpedanceInterrupted();
      if (in_information_) {
        if (v.front() == '[' && KeywordName(v) == "end information") in_information_ = false;
        continue;
      }
      if (skipping_noise_) {
        if (v.front() == '[' && KeywordName(v) == "end") break;
        continue;
      }
      if (reference_pending_ && v.front() != '[' && v.front() != '#') {
        ReferenceValues(v);
        continue;
      }
      if (v.front() == '[') {
        Keyword(v);
        last_keyword_ = KeywordName(v);
        if (ended_) break;
      } else if (v.front() == '#') {
        Option(v.substr(1));
        last_keyword_.clear();
      } else {
        Data(v);
        last_keyword_.clear();
        if (noise_v1_) break;
      }
      seen_anything_ = true;
    }
    if (!seen_anything_) Fail(0, "not a Touchstone file: no option line, keyword or data");
    if (version_ == 2 && !data_started_) Fail(0, "no [Network Data]");
    Finish();
    file_.network.ports = ports_;
    file_.reference = reference_;
    // An estimate that overshot by more than a quarter gives its room back.
    Network& net = file_.network;
    if (net.values.capacity() > net.values.size() + net.values.size() / 4) net.values.shrink_to_fit();
    if (net.frequencies.capacity() > net.frequencies.size() + net.frequencies.size() / 4)
      net.frequencies.shrink_to_fit();
    return std::move(file_);
  }

 private:
  [[noreturn]] void Fail(long line, const std::string& fault) const {
    throw TouchstoneError(name_ + (line > 0 ? " line " + std::to_string(line) : std::string()) + ": " +
                          fault);
  }

  // The next line without its ending (LF, CRLF or CR); false at the end.
  // The stream is read in chunks of chunk_.size() bytes.
  bool NextLine(std::string& line) {
    line.clear();
    bool begun = false;
    for (;;) {
      if (pos_ == end_) {
        if (buf_ == nullptr) break;
        end_ = static_cast<std::size_t>(std::max<std::streamsize>(
            buf_->sgetn(chunk_.data(), static_cast<std::streamsize>(chunk_.size())), 0));
        pos_ = 0;
        if (end_ == 0) {
          buf_ = nullptr;
          break;
        }
      }
      if (after_cr_) {  // the LF of a CRLF ending
        after_cr_ = false;
        if (chunk_[pos_] == '\n') {
          ++pos_;
          continue;
        }
      }
      begun = true;
      const char* from = chunk_.data() + pos_;
      const char* to = chunk_.data() + end_;
      const char* stop = std::find_if(from, to, [](char c) { return c == '\n' || c == '\r'; });
      if (static_cast<long>(line.size()) + (stop - from) > kMaxTouchstoneLine)
        Fail(line_no_ + 1, "longer than " + std::to_string(kMaxTouchstoneLine) + " bytes");
      line.append(from, stop);
      if (stop == to) {
        pos_ = end_;
        continue;
      }
      after_cr_ = *stop == '\r';
      pos_ = static_cast<std::size_t>(stop + 1 - chunk_.data());
      break;
    }
    if (!begun) return false;
    ++line_no_;
    return true;
  }

  std::string KeywordName(std::string_view v) const {
    const std::size_t close = v.find(']');
    if (close == std::string_view::npos) Fail(line_no_, "keyword " + Quoted(v) + " without a closing ]");
    return Folded(v.substr(1, close - 1));
  }

  long long ParseCount(std::string_view rest, const std::string& keyword, long long lo, long long hi) const {
    std::string_view r = rest;
    const std::string_view token = NextToken(r);
    long long n = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), n);
    if (token.empty() || ec != std::errc() || end != token.data() + token.size() || !Trim(r).empty() ||
        n < lo || n > hi) {
      Fail(line_no_, "[" + keyword + "] needs a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not " + Quoted(Trim(rest)));
    }
    return n;
  }

  std::string PairsText(long values) const { return std::to_string((values - 1) / 2); }

  void Keyword(std::string_view v) {
    const std::string name = KeywordName(v);
    const std::string_view rest = Trim(v.substr(v.find(']') + 1));
    if (name == "version") {
      if (seen_anything_) Fail(line_no_, "[Version] must come first");
      std::string_view r = rest;
      double version = 0.0;
      if (ParseNumber(NextToken(r), version) != Parsed::kNumber || version < 2.0 || version >= 3.0 ||
          !Trim(r).empty()) {
        Fail(line_no_, "unsupported [Version] " + Quoted(rest) + " (1.x, 2.0 and 2.1 are read)");
      }
      version_ = 2;
      return;
    }
    if (version_ != 2) {
      if (!seen_anything_)
        Fail(line_no_, "not a Touchstone file: it starts with [" + name + "], not [Version]");
      Fail(line_no_, "keyword [" + name + "] in a version 1 file (no [Version] at the top)");
    }
    const std::string shown =
        "[" + std::string(Trim(v.substr(1, std::min<std::size_t>(v.find(']') - 1, 40)))) + "]";
    if (reference_pending_ && name != "reference") {
      Fail(line_no_, shown + " while the [Reference] of line " + std::to_string(reference_line_) + " gives " +
                         std::to_string(reference_.size()) + " of " + std::to_string(ports_) +
                         " port references");
    }
    if (filled_ != 0 && (name == "noise data" || name == "end")) {
      Fail(line_no_, shown + " while the frequency point begun on line " + std::to_string(point_line_) +
                         " holds " + PairsText(filled_) + " of its " + PairsText(values_per_point_) +
                         " pairs");
    }
    if (data_started_ && (name == "noise data" || name == "end") && points_ < frequencies_declared_) {
      Fail(line_no_, shown + " after " + std::to_string(points_) + " of the " +
                         std::to_string(frequencies_declared_) +
                         " frequency points of [Number of Frequencies] (line " +
                         std::to_string(frequencies_line_) + ")");
    }
    if (data_started_ && name != "noise data" && name != "end")
      Fail(line_no_, "keyword [" + name + "] after [Network Data]");
    if (name == "number of ports") {
      // Everything sized by the port count (the references, the matrix) is
      // sized by the first: a second count is refused, not followed.
      if (ports_ != 0) Fail(line_no_, "[Number of Ports] given a second time");
      ports_ = static_cast<int>(ParseCount(rest, "Number of Ports", 1, kMaxTouchstonePorts));
      const int from_name = Ports_From_Name(name_);
      if (from_name != 0 && from_name != ports_) {
        Fail(line_no_, "[Number of Ports] " + std::to_string(ports_) + " disagrees with the name's .s" +
                           std::to_string(from_name) + "p");
      }
    } else if (name == "two-port data order") {
      const std::string order = Folded(rest);
      if (order == "12_21") {
        order_21_12_ = false;
      } else if (order == "21_12") {
        order_21_12_ = true;
      } else {
        Fail(line_no_, "[Two-Port Data Order] must be 12_21 or 21_12, not " + Quoted(rest));
      }
      order_given_ = true;
    } else if (name == "number of frequencies") {
      frequencies_declared_ = ParseCount(rest, "Number of Frequencies", 1, 1LL << 40);
      frequencies_line_ = line_no_;
    } else if (name == "number of noise frequencies") {
      ParseCount(rest, "Number of Noise Frequencies", 1, 1LL << 40);
    } else if (name == "reference") {
      if (ports_ == 0) Fail(line_no_, "[Reference] before [Number of Ports]");
      reference_.clear();
      reference_pending_ = true;
      reference_given_ = true;
      reference_line_ = line_no_;
      ReferenceValues(rest);
    } else if (name == "matrix format") {
      const std::string format = Folded(rest);
      if (format == "full") {
        matrix_ = MatrixFormat::kFull;
      } else if (format == "lower") {
        matrix_ = MatrixFormat::kLower;
      } else if (format == "upper") {
        matrix_ = MatrixFormat::kUpper;
      } else {
        Fail(line_no_, "[Matrix Format] must be Full, Lower or Upper, not " + Quoted(rest));
      }
    } else if (name == "mixed-mode order") {
      Fail(line_no_, "[Mixed-Mode Order]: mixed-mode data are not read; give the single-ended network");
    } else if (name == "begin information") {
      in_information_ = true;
    } else if (name == "network data") {
      if (!option_seen_)
        Fail(line_no_, std::string("[Network Data] without an option line before it (") + kOptionLineForm +
                           " after [Version])");
      if (ports_ == 0) Fail(line_no_, "[Network Data] before [Number of Ports]");
      if (frequencies_declared_ == 0) Fail(line_no_, "[Network Data] before [Number of Frequencies]");
      if (ports_ == 2 && !order_given_) Fail(line_no_, "a two-port file needs [Two-Port Data Order]");
      Start();
    } else if (name == "noise data") {
      if (!data_started_) Fail(line_no_, "[Noise Data] before [Network Data]");
      skipping_noise_ = true;
    } else if (name == "end") {
      ended_ = true;
    } else {
      Fail(line_no_, "unknown keyword [" + name + "]");
    }
  }

  void ReferenceValues(std::string_view v) {
    for (std::string_view token = NextToken(v); !token.empty(); token = NextToken(v)) {
      double r = 0.0;
      if (ParseNumber(token, r) != Parsed::kNumber || !(r > 0.0))
        Fail(line_no_, "[Reference] needs resistances above 0 ohm, not " + Quoted(token));
      if (static_cast<int>(reference_.size()) == ports_)
        Fail(line_no_, "[Reference] gives more than " + std::to_string(ports_) + " port references");
      reference_.push_back(r);
    }
    if (static_cast<int>(reference_.size()) == ports_) reference_pending_ = false;
  }

  void Option(std::string_view v) {
    if (option_seen_) return;  // only the first option line counts
    if (data_started_) Fail(line_no_, "the option line comes after the data");
    if (version_ == 0) version_ = 1;
    option_seen_ = true;
    option_line_ = line_no_;
    // The first spelling of each field, to name both when one is given again.
    std::string unit_given;
    std::string parameter_given;
    std::string format_given;
    std::string r_given;
    auto once = [&](std::string& given, std::string_view token, const char* field) {
      if (!given.empty()) {
        Fail(line_no_, std::string("the option line gives the ") + field + " twice: " + Quoted(given) +
                           " and " + Quoted(token));
      }
      given = std::string(token.substr(0, 40));
    };
    for (std::string_view token = NextToken(v); !token.empty(); token = NextToken(v)) {
      const std::string t = Folded(token);
      if (t == "hz" || t == "khz" || t == "mhz" || t == "ghz") {
        once(unit_given, token, "frequency unit");
        unit_ = t == "hz" ? 1.0 : t == "khz" ? 1e3 : t == "mhz" ? 1e6 : 1e9;
      } else if (t == "s" || t == "y" || t == "z") {
        once(parameter_given, token, "parameter");
        file_.parameter = static_cast<char>(t[0] - 'a' + 'A');
      } else if (t == "h" || t == "g") {
        Fail(line_no_, std::string(1, static_cast<char>(t[0] - 'a' + 'A')) +
                           " parameters are not read: give S, Y or Z data");
      } else if (t == "ri" || t == "ma" || t == "db") {
        once(format_given, token, "format");
        file_.format = t == "ri" ? "RI" : (t == "ma" ? "MA" : "DB");
      } else if (t == "r") {
        // One resistance, or one per port; no other field is a number.
        std::string text(token);
        option_r_.clear();
        for (;;) {
          std::string_view ahead = v;
          const std::string_view value = NextToken(ahead);
          double r = 0.0;
          const Parsed p = ParseNumber(value, r);
          if (!option_r_.empty() && (value.empty() || p == Parsed::kNotNumber)) break;  // the next field
          if (p != Parsed::kNumber || !(r > 0.0))
            Fail(line_no_, "the option line's R needs a resistance above 0 ohm, not " + Quoted(value));
          option_r_.push_back(r);
          if (option_r_.size() <= 4) text += " " + std::string(value.substr(0, 20));
          v = ahead;
        }
        once(r_given, text, "reference resistance");
      } else {
        Fail(line_no_,
             "unknown unit or field " + Quoted(token) +
                 " in the option line (units Hz kHz MHz GHz; parameters S Y Z; formats RI MA DB; R ohms)");
      }
    }
    if (option_r_.empty()) option_r_.push_back(kReferenceOhms);
    r_on_option_line_ = !r_given.empty();
  }

  // The state for reading the network data, once the header is complete.
  void Start() {
    if (version_ == 0) version_ = 1;
    if (version_ == 1) {
      ports_ = Ports_From_Name(name_);
      if (ports_ == 0)
        Fail(0, "cannot tell the number of ports: a version 1 file's name must end in .sNp (N the ports)");
      if (ports_ > kMaxTouchstonePorts)
        Fail(0, "more than " + std::to_string(kMaxTouchstonePorts) + " ports are not read");
      order_21_12_ = true;
    }
    if (option_r_.size() > 1) {
      if (static_cast<int>(option_r_.size()) != ports_) {
        Fail(option_line_, "the option line's R gives " + std::to_string(option_r_.size()) +
                               " resistances for a " + std::to_string(ports_) +
                               "-port file (one, or one a port)");
      }
      if (file_.parameter != 'S') Fail(option_line_, "an R for each port is read with S data only");
    }
    if (reference_.empty()) {
      reference_ = option_r_.size() > 1
                       ? option_r_
                       : std::vector<double>(static_cast<std::size_t>(ports_), option_r_.front());
    }
    const long n = ports_;
    pairs_ = matrix_ == MatrixFormat::kFull ? n * n : n * (n + 1) / 2;
    values_per_point_ = 1 + 2 * pairs_;
    for (const double r : reference_) renormalise_ = renormalise_ || r != kReferenceOhms;
    if (file_.parameter != 'S') renormalise_ = false;
    file_.converted = file_.parameter != 'S';
    file_.renormalised = renormalise_;
    file_.version = version_;
    file_.network.ports = ports_;
    // The declared count sets the storage once, when it is not absurd.
    const long cells = n * n;
    if (frequencies_declared_ > 0 && frequencies_declared_ <= (64L << 20) / (16 * cells)) {
      file_.network.frequencies.reserve(static_cast<std::size_t>(frequencies_declared_));
      file_.network.values.reserve(static_cast<std::size_t>(frequencies_declared_ * cells));
    }
    data_started_ = true;
  }

  void Data(std::string_view v) {
    if (version_ == 2 && !data_started_) {
      double x = 0.0;
      std::string_view r = v;
      const Parsed p = ParseNumber(NextToken(r), x);
      if (!seen_anything_ && p == Parsed::kNotNumber)
        Fail(line_no_, "not a Touchstone file: the line is neither an option line, a keyword nor data");
      if (last_keyword_ == "reference" && p != Parsed::kNotNumber) {
        Fail(line_no_, "more [Reference] values than the " + std::to_string(ports_) +
                           " ports (the [Reference] of line " + std::to_string(reference_line_) +
                           " is complete)");
      }
      Fail(line_no_, "data before [Network Data]");
    }
    line_values_.clear();
    for (std::string_view token = NextToken(v); !token.empty(); token = NextToken(v)) {
      double x = 0.0;
      const Parsed p = ParseNumber(token, x);
      if (p == Parsed::kNotNumber) {
        if (!seen_anything_)
          Fail(line_no_, "not a Touchstone file: the line is neither an option line, a keyword nor data");
        Fail(line_no_, Quoted(token) + " is not a number");
      }
      if (p == Parsed::kNotFinite) Fail(line_no_, Quoted(token) + " is not a finite number");
      line_values_.push_back(x);
    }
    if (!option_seen_) {
      Fail(line_no_, std::string("data before the option line (") + kOptionLineForm +
                         ", which a Touchstone file gives before its data)");
    }
    if (!data_started_) Start();
    const long count = static_cast<long>(line_values_.size());
    // Pairs are never split across lines: an odd count starts a point (its
    // frequency and whole pairs), an even count continues one.
    if (filled_ == 0) {
      if (version_ == 1 && ports_ == 2 && points_ > 0 && count == 5 &&
          line_values_[0] * unit_ <= file_.network.frequencies.back()) {
        noise_v1_ = true;  // noise parameters follow the network data
        return;
      }
      if (count % 2 == 0) {
        if (points_ == 0) {
          Fail(line_no_,
               std::to_string(count) +
                   " values, but a frequency point starts with its frequency and whole pairs (an odd "
                   "count of values)");
        }
        Fail(line_no_, std::to_string(count / 2) + " pairs continue the frequency point of line " +
                           std::to_string(point_line_) + ", which is complete with the " +
                           PairsText(values_per_point_) + " pairs of a " + std::to_string(ports_) +
                           "-port point" + PortHint());
      }
      if (count > values_per_point_) {
        Fail(line_no_, std::to_string(count) + " values on the line, more than the " +
                           std::to_string(values_per_point_) + " of a frequency point of a " +
                           std::to_string(ports_) + "-port file" + PortHint());
      }
      if (version_ == 2 && points_ == frequencies_declared_) {
        Fail(line_no_, "more frequency points than the " + std::to_string(frequencies_declared_) +
                           " of [Number of Frequencies]");
      }
      point_line_ = line_no_;
      point_lines_.push_back(line_no_);
      point_bytes_from_ = bytes_ - line_bytes_;
    } else {
      if (count % 2 == 1) {
        Fail(line_no_, "a new frequency point (" + std::to_string(count) +
                           " values: a frequency and whole pairs) while the point begun on line " +
                           std::to_string(point_line_) + " holds " + PairsText(filled_) + " of its " +
                           PairsText(values_per_point_) + " pairs" + PortHint());
      }
      if (filled_ + count > values_per_point_) {
        Fail(line_no_, std::to_string(count / 2) + " pairs take the frequency point begun on line " +
                           std::to_string(point_line_) + " to " + PairsText(filled_ + count) +
                           " pairs, past its " + PairsText(values_per_point_) + PortHint());
      }
    }
    for (const double x : line_values_) Value(x);
  }

  void Value(double x) {
    Network& net = file_.network;
    if (filled_ == 0) {
      const double f = x * unit_;
      if (f < 0.0) Fail(line_no_, "negative frequency " + Num(f) + " Hz");
      if (!net.frequencies.empty() && !(f > net.frequencies.back())) {
        Fail(line_no_, "frequency " + Num(f) + " Hz is not above the one before, " +
                           Num(net.frequencies.back()) + " Hz" + PortHint());
      }
      if (!std::isfinite(f)) Fail(line_no_, "frequency out of range");
      const std::size_t cells = static_cast<std::size_t>(ports_) * static_cast<std::size_t>(ports_);
      if (net.values.size() + cells > static_cast<std::size_t>(kMaxTouchstoneValues)) {
        Fail(line_no_, "more than " + std::to_string(kMaxTouchstoneValues) + " values (" +
                           std::to_string(net.size()) + " points of " + std::to_string(ports_) +
                           " ports): the network data are not read further");
      }
      net.frequencies.push_back(f);
      net.values.resize(net.values.size() +
                        static_cast<std::size_t>(ports_) * static_cast<std::size_t>(ports_));
      row_ = 0;
      column_ = 0;
      pair_index_ = 0;
      filled_ = 1;
      return;
    }
    ++filled_;
    if (filled_ % 2 == 0) {
      first_of_pair_ = x;
      return;
    }
    Complex value;
    const double a = first_of_pair_;
    if (file_.format == "RI") {
      value = Complex(a, x);
    } else {
      const double mag = file_.format == "MA" ? a : std::pow(10.0, a / 20.0);
      const double angle = x * (std::numbers::pi / 180.0);
      value = Complex(mag * std::cos(angle), mag * std::sin(angle));
      if (!std::isfinite(value.real()) || !std::isfinite(value.imag()))
        Fail(line_no_, "the magnitude " + Num(a) + (file_.format == "DB" ? " dB" : "") + " is out of range");
    }
    Place(value);
    if (filled_ == values_per_point_) {
      Complete();
      filled_ = 0;
      ++points_;
      if (points_ == 1) ReserveFromFirstPoint();
    }
  }

  // Without a declared count, the file's size over the first point's bytes
  // estimates the points, so that the storage is allocated once instead of
  // doubling (whose last step holds three times the data for a moment).
  void ReserveFromFirstPoint() {
    if (frequencies_declared_ > 0 || size_hint_ <= bytes_) return;
    const std::uintmax_t per_point = std::max<std::uintmax_t>(bytes_ - point_bytes_from_, 1);
    const std::uintmax_t estimate = 1 + (size_hint_ - bytes_) / per_point * 21 / 20 + 16;
    const std::uintmax_t cells = static_cast<std::uintmax_t>(ports_) * static_cast<std::uintmax_t>(ports_);
    file_.network.frequencies.reserve(static_cast<std::size_t>(estimate));
    file_.network.values.reserve(static_cast<std::size_t>(estimate * cells));
  }

  // Stores the next value of the point at its place in the matrix.
  void Place(Complex value) {
    Network& net = file_.network;
    const std::size_t k = net.size() - 1;
    int i = row_;
    int j = column_;
    if (matrix_ == MatrixFormat::kFull) {
      const int p = static_cast<int>(pair_index_);
      if (ports_ == 2 && order_21_12_) {
        i = p % 2;
        j = p / 2;
      } else {
        i = p / ports_;
        j = p % ports_;
      }
    }
    net.at(k, i, j) = value;
    ++pair_index_;
    if (matrix_ == MatrixFormat::kLower) {
      if (++column_ > row_) {
        ++row_;
        column_ = 0;
      }
    } else if (matrix_ == MatrixFormat::kUpper) {
      if (++column_ >= ports_) {
        ++row_;
        column_ = row_;
      }
    }
  }

  // Mirrors a half matrix and converts the point to S at 50 ohm.
  void Complete() {
    Network& net = file_.network;
    const std::size_t k = net.size() - 1;
    if (matrix_ != MatrixFormat::kFull) {
      for (int i = 0; i < ports_; ++i) {
        for (int j = 0; j < i; ++j) {
          if (matrix_ == MatrixFormat::kLower) {
            net.at(k, j, i) = net.at(k, i, j);
          } else {
            net.at(k, i, j) = net.at(k, j, i);
          }
        }
      }
    }
    if (file_.parameter == 'S' && !renormalise_) return;
    const Eigen::Index n = ports_;
    Eigen::MatrixXcd m(n, n);
    for (int i = 0; i < ports_; ++i) {
      for (int j = 0; j < ports_; ++j) m(i, j) = net.at(k, i, j);
    }
    const Eigen::MatrixXcd id = Eigen::MatrixXcd::Identity(n, n);
    Eigen::MatrixXcd s;
    if (file_.parameter == 'Z') {
      if (version_ == 1) m *= option_r_.front();
      s = (m + kReferenceOhms * id)
              .transpose()
              .partialPivLu()
              .solve((m - kReferenceOhms * id).transpose())
              .transpose();
    } else if (file_.parameter == 'Y') {
      if (version_ == 1) m /= option_r_.front();
      s = (id + kReferenceOhms * m)
              .transpose()
              .partialPivLu()
              .solve((id - kReferenceOhms * m).transpose())
              .transpose();
    } else {
      Eigen::VectorXcd g(n);
      Eigen::VectorXcd kk(n);
      for (Eigen::Index i = 0; i < n; ++i) {
        const double r = reference_[static_cast<std::size_t>(i)];
        g(i) = (kReferenceOhms - r) / (kReferenceOhms + r);
        kk(i) = (r + kReferenceOhms) / (2.0 * std::sqrt(kReferenceOhms * r));
      }
      // S' = K (S - G)(I - G S)^-1 K^-1
      const Eigen::MatrixXcd gm = g.asDiagonal();
      const Eigen::MatrixXcd a = m - gm;
      const Eigen::MatrixXcd b = id - gm * m;
      s = b.transpose().partialPivLu().solve(a.transpose()).transpose();
      s = kk.asDiagonal() * s * kk.cwiseInverse().asDiagonal();
    }
    for (int i = 0; i < ports_; ++i) {
      for (int j = 0; j < ports_; ++j) {
        const Complex x = s(i, j);
        if (!std::isfinite(x.real()) || !std::isfinite(x.imag()))
          Fail(point_line_, "the conversion to S fails at this frequency (singular matrix)");
        net.at(k, i, j) = x;
      }
    }
  }

  // For version 1, whose port count comes from the name only.
  std::string PortHint() const {
    return version_ == 1
               ? " (or the data are not of the " + std::to_string(ports_) + " ports that the name says)"
               : std::string();
  }

  // The ports that a port impedance comment describes (0: not known yet).
  int CommentPorts() const {
    if (ports_ != 0) return ports_;
    return version_ == 2 ? 0 : std::min(Ports_From_Name(name_), kMaxTouchstonePorts);
  }

  // Notes the first fault of the port impedance comments; it refuses the
  // file only if they are used.
  void ImpedanceFault(long line, const std::string& fault) {
    if (impedance_fault_.empty()) {
      impedance_fault_line_ = line;
      impedance_fault_ = fault;
    }
  }

  // A comment line (text after "!"): a port impedance comment, or the
  // continuation of an open one (a line of numbers only).
  void Comment(std::string_view text) {
    std::size_t from = 0;
    const bool starts = StartsWithWords(text, "port impedance", from);
    if (!starts && impedance_open_ == 0) return;
    std::string_view numbers = text.substr(starts ? from : 0);
    if (!starts) {
      // A continuation holds numbers only (and "!" marks of older exports).
      std::string_view probe = numbers;
      for (std::string_view token = NextToken(probe); !token.empty(); token = NextToken(probe)) {
        double x = 0.0;
        if (token != "!" && ParseNumber(token, x) == Parsed::kNotNumber) {
          ImpedanceInterrupted();
          return;
        }
      }
    } else {
      ImpedanceInterrupted();
      const int n = CommentPorts();
      ++file_.port_impedance.count;
      if (file_.port_impedance.first_line == 0) file_.port_impedance.first_line = line_no_;
      if (n == 0) return;
      impedance_open_ = 2L * n;
      impedance_line_ = line_no_;
      impedance_point_ = filled_ > 0 ? points_ : points_ - 1;
      impedance_start_ = impedance_values_.size();
      impedance_lines_.push_back(line_no_);
      impedance_points_.push_back(impedance_point_);
    }
    for (std::string_view token = NextToken(numbers); !token.empty(); token = NextToken(numbers)) {
      if (token == "!") continue;
      double x = 0.0;
      if (ParseNumber(token, x) != Parsed::kNumber) {
        ImpedanceFault(line_no_, "the port impedance comment holds " + Quoted(token) + ", not a number");
        impedance_open_ = 0;
        return;
      }
      if (impedance_open_ == 0) {
        ImpedanceFault(line_no_, "the port impedance comment of line " + std::to_string(impedance_line_) +
                                     " holds more than the " + std::to_string(2 * CommentPorts()) +
                                     " values of " + std::to_string(CommentPorts()) + " ports");
        return;
      }
      if (impedance_open_ % 2 == 0) {
        impedance_re_ = x;
      } else {
        if (!(impedance_re_ > 0.0)) {
          ImpedanceFault(line_no_,
                         "a port impedance of real part " + Num(impedance_re_) + " ohm (above 0 needed)");
        }
        impedance_values_.emplace_back(impedance_re_, x);
      }
      --impedance_open_;
    }
  }

  // A line that is no continuation ends an open port impedance comment.
  void ImpedanceInterrupted() {
    if (impedance_open_ == 0) return;
    const long n = CommentPorts();
    ImpedanceFault(line_no_, "the port impedance comment of line " + std::to_string(impedance_line_) +
                                 " gives " + std::to_string(2 * n - impedance_open_) + " of the " +
                                 std::to_string(2 * n) + " values (real and imaginary part of each port's)");
    impedance_open_ = 0;
    impedance_values_.resize(impedance_start_);
    impedance_lines_.pop_back();
    impedance_points_.pop_back();
  }

  // Refers the S data to the ports' impedances of the comments, when the
  // file gives no other reference.
  void ApplyPortImpedances() {
    PortImpedanceComments& c = file_.port_impedance;
    if (c.count == 0 || options_.option_line_only || r_on_option_line_ || reference_given_ ||
        file_.parameter != 'S') {
      return;
    }
    if (!impedance_fault_.empty()) Fail(impedance_fault_line_, impedance_fault_);
    const std::size_t n = static_cast<std::size_t>(ports_);
    const std::size_t blocks = impedance_lines_.size();
    if (blocks == 0) return;
    const bool one_for_all = blocks == 1 && impedance_points_.front() < 0;
    if (!one_for_all) {
      for (std::size_t b = 0; b < blocks; ++b) {
        const long point = impedance_points_[b];
        if (point < static_cast<long>(b)) {
          Fail(impedance_lines_[b],
               point < 0 ? "a port impedance comment before the data, but the points have "
                           "their own after them (first on line " +
                               std::to_string(impedance_lines_[b + 1 < blocks ? b + 1 : b]) + ")"
                         : "a second port impedance comment for the frequency point of line " +
                               std::to_string(point_lines_[static_cast<std::size_t>(point)]));
        }
        if (point > static_cast<long>(b)) {
          Fail(point_lines_[b],
               "the frequency point has no port impedance comment after it, as the others do "
               "(the first on line " +
                   std::to_string(impedance_lines_.front()) + ")");
        }
      }
      if (static_cast<long>(blocks) < points_) {
        Fail(point_lines_[blocks],
             "the frequency point has no port impedance comment after it, as the others do "
             "(the first on line " +
                 std::to_string(impedance_lines_.front()) + ")");
      }
    }
    c.used = true;
    c.per_frequency = !one_for_all;
    c.first.assign(impedance_values_.begin(), impedance_values_.begin() + static_cast<std::ptrdiff_t>(n));
    Network& net = file_.network;
    const Eigen::Index m = ports_;
    const Eigen::MatrixXcd id = Eigen::MatrixXcd::Identity(m, m);
    Eigen::MatrixXcd sm(m, m);
    Eigen::VectorXcd q(m);
    for (std::size_t k = 0; k < net.size(); ++k) {
      const std::size_t from = one_for_all ? 0 : k * n;
      bool fifty = true;
      for (std::size_t i = 0; i < n; ++i) {
        const Complex z = impedance_values_[from + i];
        fifty = fifty && z == Complex(kReferenceOhms, 0.0);
        q(static_cast<Eigen::Index>(i)) = std::sqrt(z);
      }
      if (fifty) continue;
      file_.renormalised = true;
      for (int i = 0; i < ports_; ++i) {
        for (int j = 0; j < ports_; ++j) sm(i, j) = net.at(k, i, j);
      }
      // S' = A B^-1, A = Q (I + S) - 50 Q^-1 (I - S), B = Q (I + S) + 50 Q^-1 (I - S).
      const Eigen::MatrixXcd plus = q.asDiagonal() * (id + sm);
      const Eigen::MatrixXcd minus = kReferenceOhms * (q.cwiseInverse().asDiagonal() * (id - sm));
      const Eigen::MatrixXcd a = plus - minus;
      const Eigen::MatrixXcd b = plus + minus;
      const Eigen::MatrixXcd s = b.transpose().partialPivLu().solve(a.transpose()).transpose();
      for (int i = 0; i < ports_; ++i) {
        for (int j = 0; j < ports_; ++j) {
          const Complex x = s(i, j);
          if (!std::isfinite(x.real()) || !std::isfinite(x.imag())) {
            Fail(point_lines_[k],
                 "the renormalisation from the port impedance comments fails at this frequency (singular "
                 "matrix)");
          }
          net.at(k, i, j) = x;
        }
      }
    }
  }

  void Finish() {
    ImpedanceInterrupted();
    if (!data_started_) Start();
    if (filled_ != 0) {
      Fail(point_line_, "the frequency point begun here holds " + PairsText(filled_) + " of its " +
                            PairsText(values_per_point_) + " pairs at the end of the data" + PortHint());
    }
    if (points_ == 0) Fail(0, "no network data");
    if (version_ == 2 && points_ != frequencies_declared_) {
      Fail(frequencies_line_, "[Number of Frequencies] is " + std::to_string(frequencies_declared_) +
                                  " but the data hold " + std::to_string(points_) + " points");
    }
    ApplyPortImpedances();
  }

  std::streambuf* buf_;  // null at the end of the stream
  std::vector<char> chunk_ = std::vector<char>(std::size_t{1} << 16);
  std::size_t pos_ = 0;  // chunk_[pos_, end_) not yet read
  std::size_t end_ = 0;
  bool after_cr_ = false;  // the last line ended in CR
  const std::string& name_;
  std::uintmax_t size_hint_ = 0;
  TouchstoneReadOptions options_;
  std::uintmax_t line_bytes_ = 0;        // of the current line, its ending counted as one
  std::uintmax_t bytes_ = 0;             // read so far, line feeds included
  std::uintmax_t point_bytes_from_ = 0;  // bytes before the current point's first line
  TouchstoneFile file_;
  long line_no_ = 0;
  int version_ = 0;  // 0 until known
  bool seen_anything_ = false;
  bool option_seen_ = false;
  double unit_ = 1e9;
  std::vector<double> option_r_{kReferenceOhms};  // one, or one a port
  long option_line_ = 0;
  bool r_on_option_line_ = false;
  bool reference_given_ = false;   // [Reference]
  std::string last_keyword_;       // of the last line with content, if a keyword
  std::vector<long> point_lines_;  // where each frequency point begins
  // Port impedance comments: each one's line, point (-1: before the data) and
  // values (ports' impedances one after the other); the one being read.
  std::vector<long> impedance_lines_;
  std::vector<long> impedance_points_;
  std::vector<Complex> impedance_values_;
  long impedance_open_ = 0;  // values it still needs
  long impedance_line_ = 0;
  long impedance_point_ = 0;
  std::size_t impedance_start_ = 0;
  double impedance_re_ = 0.0;
  long impedance_fault_line_ = 0;
  std::string impedance_fault_;
  int ports_ = 0;
  bool order_21_12_ = true;
  bool order_given_ = false;
  long long frequencies_declared_ = 0;
  long frequencies_line_ = 0;
  std::vector<double> reference_;
  bool reference_pending_ = false;
  long reference_line_ = 0;
  MatrixFormat matrix_ = MatrixFormat::kFull;
  bool in_information_ = false;
  bool skipping_noise_ = false;
  bool ended_ = false;
  bool noise_v1_ = false;
  bool data_started_ = false;
  bool renormalise_ = false;
  long pairs_ = 0;
  long values_per_point_ = 0;
  long filled_ = 0;  // values of the current point read so far (0: none begun)
  long point_line_ = 0;
  long points_ = 0;
  long pair_index_ = 0;
  int row_ = 0;
  int column_ = 0;
  double first_of_pair_ = 0.0;
  std::vector<double> line_values_;
};

}  // namespace

int Ports_From_Name(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return 0;
  const std::string ext = Folded(std::string_view(path).substr(dot + 1));
  if (ext.size() < 3 || ext.size() > 7 || ext.front() != 's' || ext.back() != 'p') return 0;
  int n = 0;
  for (std::size_t i = 1; i + 1 < ext.size(); ++i) {
    if (ext[i] < '0' || ext[i] > '9') return 0;
    n = n * 10 + (ext[i] - '0');
  }
  return n;
}

TouchstoneFile Read_Touchstone(std::istream& in, const std::string& name,
                               const TouchstoneReadOptions& options) {
  return Reader(in, name, 0, options).Run();
}

TouchstoneFile Read_Touchstone(const std::string& path, const TouchstoneReadOptions& options) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw TouchstoneError(path + ": cannot open the file" +
                          (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return Reader(in, path, ec ? 0 : size, options).Run();
}

}  // namespace corvane::amisim
