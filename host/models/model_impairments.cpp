#include "host/models/model_impairments.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "host/models/ami_tree.h"
#include "host/models/text_input.h"

namespace corvane::amisim {

namespace {

// A parameter's value in force, in its format.
struct InForce {
  AmiFormat format = AmiFormat::kValue;
  std::vector<std::string> values;  // the format's values (one for a single value)
  std::vector<std::string> labels;  // Table
  std::vector<std::vector<std::string>> rows;
  const char* source = "";
};

// Reserved parameters a host acts on in other places, or whose value it
// supplies: never named as unused.
constexpr const char* kHandledElsewhere[] = {
    "AMI_Version",         "Init_Returns_Impulse", "GetWave_Exists", "Use_Init_Output",
    "Max_Init_Aggressors", "Ignore_Bits",          "DLL_Path",       "DLL_ID",
    "Model_Name",          "Component_Name",       "Signal_Name",    "Supporting_Files",
    "Special_Param_Names",
};

bool Is_Handled_Elsewhere(const std::string& name) {
  for (const char* n : kHandledElsewhere) {
    if (name == n) return true;
  }
  return false;
}

const AmiNode* Find_Deep(const AmiNode& node, const std::string& name) {
  for (const AmiNode& c : node.children) {
    if (c.name == name) return &c;
    if (const AmiNode* inner = Find_Deep(c, name)) return inner;
  }
  return nullptr;
}

std::optional<AmiFormat> Jitter_Format(const std::string& name) {
  if (name == "Gaussian") return AmiFormat::kGaussian;
  if (name == "Dual-Dirac") return AmiFormat::kDualDirac;
  if (name == "DjRj") return AmiFormat::kDjRj;
  if (name == "Table") return AmiFormat::kTable;
  if (name == "Value") return AmiFormat::kValue;
  return std::nullopt;
}

// The value a model returned for name in its AMI_Init output: (name v) or
// (name (Gaussian m s)) and the like.
std::optional<InForce> Returned(const AmiNode& out, const std::string& name) {
  const AmiNode* n = Find_Deep(out, name);
  if (n == nullptr) return std::nullopt;
  InForce v;
  v.source = "returned by AMI_Init";
  if (!n->atoms.empty() && n->children.empty()) {
    for (const AmiAtom& a : n->atoms) v.values.push_back(a.text);
    return v;
  }
  for (const AmiNode& c : n->children) {
    const std::optional<AmiFormat> f = Jitter_Format(c.name);
    if (!f) continue;
    v.format = *f;
    for (const AmiAtom& a : c.atoms) v.values.push_back(a.text);
    for (const AmiNode& row : c.children) {
      std::vector<std::string> cells = {row.name};
      for (const AmiAtom& a : row.atoms) cells.push_back(a.text);
      if (row.name == "Labels") {
        v.labels.assign(cells.begin() + 1, cells.end());
      } else {
        v.rows.push_back(std::move(cells));
      }
    }
    return v;
  }
  return std::nullopt;
}

InForce Declared(const AmiParamDef& p, const std::vector<std::pair<std::string, std::string>>& sets) {
  InForce v;
  for (const auto& [name, value] : sets) {
    if (name == p.name) {
      v.values = {value};
      v.source = "set";
    }
  }
  if (!v.values.empty()) return v;
  v.source = "the .ami's";
  switch (p.format) {
    case AmiFormat::kGaussian:
    case AmiFormat::kDualDirac:
    case AmiFormat::kDjRj:
      v.format = p.format;
      for (const AmiAtom& a : p.format_values) v.values.push_back(a.text);
      break;
    case AmiFormat::kTable:
      v.format = p.format;
      v.labels = p.table_labels;
      v.rows = p.table_rows;
      break;
    case AmiFormat::kNone:
      break;
    default:
      v.values = {Default_Of(p).text};
      break;
  }
  return v;
}

[[noreturn]] void Fail(const AmiParamDef& p, const std::string& what) {
  throw AmiDefinitionError("line " + std::to_string(p.line) + ": reserved parameter " + p.name + ": " + what);
}

double Number(const AmiParamDef& p, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(v))
    Fail(p, Excerpt(text) + " is not a number");
  return v;
}

std::string Seconds_Text(double s, bool volts) {
  char text[64];
  if (volts) {
    std::snprintf(text, sizeof text, "%g mV", s * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%g ps", s * 1e12);
  }
  return text;
}

// Accumulates the parameters into the result.
class Reader {
 public:
  Reader(ModelImpairments& r, double bit_time) : r_(r), bit_time_(bit_time) {}

  void Take(const AmiParamDef& p, const InForce& v) {
    scale_ = p.type == AmiType::kUi ? bit_time_ : 1.0;
    p_ = &p;
    v_ = &v;
    const std::string& n = p.name;
    if (n == "Tx_Rj") {
      Rms(r_.rj, Single(), "rms");
    } else if (n == "Tx_Dj") {
      Pp(r_.dj_pp, Single(), "Dj");
    } else if (n == "Tx_DCD") {
      Pp(r_.dcd_pp, Single(), "DCD");
    } else if (n == "Tx_Sj") {
      r_.sj += Single() * scale_;
      Note(Seconds_Text(Single() * scale_, false) + " amplitude");
    } else if (n == "Tx_Sj_Frequency") {
      r_.sj_frequency = Number(p, Single_Text());
      char text[64];
      std::snprintf(text, sizeof text, "%g MHz", r_.sj_frequency * 1e-6);
      Note(text);
    } else if (n == "Tx_Jitter") {
      Distribution(r_.rj, r_.dj_pp, true);
    } else if (n == "Rx_Rj" || n == "Rx_Clock_Recovery_Rj") {
      Rms(r_.rx_rj, Single(), "rms");
    } else if (n == "Rx_Dj" || n == "Rx_Clock_Recovery_Dj") {
      Pp(r_.rx_dj_pp, Single(), "Dj");
    } else if (n == "Rx_DCD" || n == "Rx_Clock_Recovery_DCD") {
      Pp(r_.rx_dcd_pp, Single(), "DCD");
    } else if (n == "Rx_Sj" || n == "Rx_Clock_Recovery_Sj") {
      r_.rx_sj += Single() * scale_;
      Note(Seconds_Text(Single() * scale_, false) + " amplitude");
    } else if (n == "Rx_Clock_PDF") {
      Distribution(r_.rx_rj, r_.rx_dj_pp, false);
    } else if (n == "Rx_Noise") {
      scale_ = 1.0;
      if (v.format == AmiFormat::kValue) {
        Rms(r_.noise_rms, Single(), "rms", true);
      } else if (v.format == AmiFormat::kGaussian && v.values.size() == 2) {
        Rms(r_.noise_rms, Number(p, v.values[1]), "rms", true);
      } else {
        r_.unused.push_back(n + " (only a value or a Gaussian is used)");
      }
    } else if (n == "Rx_GaussianNoise") {
      scale_ = 1.0;
      Rms(r_.noise_rms, Single(), "rms", true);
    } else if (n == "Rx_UniformNoise") {
      scale_ = 1.0;
      const double a = Single();
      r_.noise_rms = std::hypot(r_.noise_rms, a / std::sqrt(3.0));
      Note("+-" + Seconds_Text(a, true) + " uniform, as a Gaussian of " +
           Seconds_Text(a / std::sqrt(3.0), true) + " rms");
    } else if (n == "Rx_Receiver_Sensitivity") {
      r_.sensitivity = Single();
      Note(Seconds_Text(r_.sensitivity, true));
    } else if (n == "PAM4_LowerThreshold" || n == "PAM4_CenterThreshold" || n == "PAM4_UpperThreshold") {
      const int k = n == "PAM4_LowerThreshold" ? 0 : n == "PAM4_CenterThreshold" ? 1 : 2;
      r_.pam4_thresholds[k] = Single();
      Note(Seconds_Text(r_.pam4_thresholds[k], true) + " slicer");
    } else if (n == "PAM4_Mapping") {
      std::string m = Single_Text();
      for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string digits;
      for (const char c : m) {
        if (c != ' ' && c != ',') digits += c;
      }
      if (m == "gray" || digits == "0132") {
        Note("Gray, as amisim codes its symbols");
      } else {
        r_.unused.push_back(n + " " + Excerpt(Single_Text()) + " (amisim sends Gray-coded symbols)");
      }
    } else if (n == "Modulation") {
      const std::string m = Single_Text();
      if (m == "PAM4") {
        r_.levels = 4;
      } else if (m == "NRZ") {
        r_.levels = 2;
        return;  // what amisim does anyway: nothing to report
      } else {
        r_.unused.push_back(n + " " + m + " (amisim analyses NRZ and PAM4)");
        return;
      }
      Note(m);
    } else {
      r_.unused.push_back(n);
    }
  }

 private:
  const std::string& Single_Text() {
    if (v_->format != AmiFormat::kValue || v_->values.size() != 1 || v_->values[0].empty())
      Fail(*p_, "needs a single value here");
    return v_->values[0];
  }
  double Single() { return Number(*p_, Single_Text()); }
  void Note(const std::string& what) { r_.used.push_back(p_->name + " " + what + " (" + v_->source + ")"); }
  void Rms(double& into, double v, const char* what, bool volts = false) {
    into = std::hypot(into, v * scale_);
    Note(Seconds_Text(v * scale_, volts) + " " + what);
  }
  // A half peak-to-peak value into a peak-to-peak one.
  void Pp(double& into, double half, const char* what) {
    into += 2.0 * half * scale_;
    Note(Seconds_Text(2.0 * half * scale_, false) + " " + what + " peak to peak");
  }
  void Distribution(double& rj, double& dj_pp, bool transmitter) {
    const InForce& v = *v_;
    auto at = [&](std::size_t i) { return Number(*p_, v.values.at(i)) * scale_; };
    switch (v.format) {
      case AmiFormat::kGaussian:
        if (v.values.size() != 2) Fail(*p_, "Gaussian needs mean and sigma");
        rj = std::hypot(rj, at(1));
        Note("Gaussian, " + Seconds_Text(at(1), false) + " rms");
        return;
      case AmiFormat::kDualDirac:
        if (v.values.size() != 3) Fail(*p_, "Dual-Dirac needs mean, offset and sigma");
        dj_pp += 2.0 * std::fabs(at(1));
        rj = std::hypot(rj, at(2));
        Note("Dual-Dirac, " + Seconds_Text(2.0 * std::fabs(at(1)), false) + " peak to peak and " +
             Seconds_Text(at(2), false) + " rms");
        return;
      case AmiFormat::kDjRj: {
        if (v.values.size() != 3) Fail(*p_, "DjRj needs min Dj, max Dj and sigma");
        const double lo = at(0);
        const double hi = at(1);
        rj = std::hypot(rj, at(2));
        if (transmitter) {
          // Uniform over lo .. hi as a table of equal weights.
          constexpr int kPoints = 33;
          r_.table_times.clear();
          r_.table_weights.clear();
          for (int k = 0; k < kPoints; ++k) {
            r_.table_times.push_back(lo + (hi - lo) * k / (kPoints - 1));
            r_.table_weights.push_back(1.0 / kPoints);
          }
          Note("DjRj, uniform over " + Seconds_Text(hi - lo, false) + " and " + Seconds_Text(at(2), false) +
               " rms");
        } else {
          dj_pp += std::fabs(hi - lo);
          Note("DjRj, as a dual-Dirac of its " + Seconds_Text(std::fabs(hi - lo), false) + " span and " +
               Seconds_Text(at(2), false) + " rms");
        }
        return;
      }
      case AmiFormat::kTable: {
        std::vector<double> times;
        std::vector<double> weights;
        Table(times, weights);
        if (transmitter) {
          r_.table_times = times;
          r_.table_weights = weights;
          Note("Table of " + std::to_string(times.size()) + " rows");
        } else {
          double mean = 0.0;
          for (std::size_t k = 0; k < times.size(); ++k) mean += weights[k] * times[k];
          double var = 0.0;
          for (std::size_t k = 0; k < times.size(); ++k)
            var += weights[k] * (times[k] - mean) * (times[k] - mean);
          rj = std::hypot(rj, std::sqrt(var));
          Note("Table of " + std::to_string(times.size()) + " rows, as a Gaussian of its " +
               Seconds_Text(std::sqrt(var), false) + " rms");
        }
        return;
      }
      default:
        if (v.format == AmiFormat::kValue && v.values.size() == 1 && !v.values[0].empty()) {
          Rms(rj, Number(*p_, v.values[0]), "rms");
          return;
        }
        r_.unused.push_back(p_->name + " (no value)");
    }
  }
  // The (time, probability) columns: by their labels, else the last two.
  void Table(std::vector<double>& times, std::vector<double>& weights) {
    const InForce& v = *v_;
    std::size_t width = 0;
    for (const auto& row : v.rows) width = std::max(width, row.size());
    if (width < 2) Fail(*p_, "a Table needs time and probability columns");
    std::size_t tc = width - 2;
    std::size_t pc = width - 1;
    for (std::size_t i = 0; i < v.labels.size(); ++i) {
      std::string l = v.labels[i];
      for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Labels name the columns after the row's first cell when one fewer.
      const std::size_t col = v.labels.size() + 1 == width ? i + 1 : i;
      if (l.find("time") != std::string::npos) tc = col;
      if (l.find("prob") != std::string::npos) pc = col;
    }
    double total = 0.0;
    for (const auto& row : v.rows) {
      if (row.size() != width) Fail(*p_, "Table rows of different lengths");
      times.push_back(Number(*p_, row[tc]) * scale_);
      const double w = Number(*p_, row[pc]);
      if (w < 0.0) Fail(*p_, "a negative probability in its Table");
      weights.push_back(w);
      total += w;
    }
    if (total <= 0.0) Fail(*p_, "its Table's probabilities sum to 0");
    for (double& w : weights) w /= total;
  }

  ModelImpairments& r_;
  double bit_time_;
  double scale_ = 1.0;
  const AmiParamDef* p_ = nullptr;
  const InForce* v_ = nullptr;
};

}  // namespace

ModelImpairments Read_Model_Impairments(const AmiDefinition& def, const std::string& init_params_out,
                                        const std::vector<std::pair<std::string, std::string>>& sets,
                                        double bit_time) {
  ModelImpairments r;
  std::optional<AmiNode> out;
  try {
    if (!init_params_out.empty()) out = Parse_AmiTree(init_params_out);
  } catch (const AmiSyntaxError&) {
    out.reset();
  }
  Reader reader(r, bit_time);
  for (const AmiParamDef& p : def.reserved) {
    if (Is_Handled_Elsewhere(p.name)) continue;
    std::optional<InForce> v;
    if (out && (p.usage == AmiUsage::kOut || p.usage == AmiUsage::kInOut)) v = Returned(*out, p.name);
    if (!v) v = Declared(p, sets);
    reader.Take(p, *v);
  }
  return r;
}

}  // namespace corvane::amisim
