#include "host/com/com_config.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "host/com/com_builtin.h"
#include "host/com/com_spreadsheet.h"

namespace corvane::amisim::com {
namespace {

using Rows = std::vector<std::vector<double>>;

std::string Normalised(const std::string& name) {
  std::string out;
  for (char ch : name) {
    if (ch == ' ' || ch == '_' || ch == '\t') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return out;
}

std::string Trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

bool Number(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(out);
}

// "3", "[1 2 3]", "[a:s:b]", "[r1; r2]" into rows; false when it does not parse.
bool Parse_Rows(const std::string& raw, Rows& rows) {
  std::string v = Trimmed(raw);
  if (!v.empty() && v.front() == '[') {
    if (v.back() != ']') return false;
    v = v.substr(1, v.size() - 2);
  }
  rows.clear();
  std::stringstream by_row(v);
  std::string row_text;
  while (std::getline(by_row, row_text, ';')) {
    for (char& ch : row_text)
      if (ch == ',') ch = ' ';
    std::vector<double> row;
    std::stringstream items(row_text);
    std::string item;
    while (items >> item) {
      if (item.find(':') != std::string::npos) {
        std::vector<double> parts;
        std::stringstream range(item);
        std::string part;
        while (std::getline(range, part, ':')) {
          double x = 0.0;
          if (!Number(part, x)) return false;
          parts.push_back(x);
        }
        if (parts.size() == 2) parts.insert(parts.begin() + 1, 1.0);
        if (parts.size() != 3 || parts[1] == 0.0) return false;
        const double span = (parts[2] - parts[0]) / parts[1];
        if (span < -1e-9 || span > kMaxListValues) return false;
        const long n = std::lround(std::floor(span + 1e-9));
        for (long i = 0; i <= n; ++i) row.push_back(parts[0] + static_cast<double>(i) * parts[1]);
        continue;
      }
      double x = 0.0;
      if (!Number(item, x)) return false;
      row.push_back(x);
    }
    if (row.size() > kMaxListValues) return false;
    if (!row.empty()) rows.push_back(row);
  }
  return !rows.empty() && rows.size() <= kMaxListValues;
}

enum class Shape { kScalar, kList, kRows, kPair };

struct Param {
  const char* name;  // as the tables write it
  Shape shape;
  double lo, hi;  // allowed range of every value, in the written unit
  bool required;
  std::function<void(ComConfig&, const Rows&)> set;
};

std::vector<double> Flat(const Rows& r) {
  std::vector<double> out;
  for (const auto& row : r) out.insert(out.end(), row.begin(), row.end());
  return out;
}
std::vector<double> Scaled(std::vector<double> v, double k) {
  for (double& x : v) x *= k;
  return v;
}
void Set_Tap(ComConfig& c, int index, const Rows& r) {
  TapRange t;
  t.index = index;
  t.values = Flat(r);
  for (TapRange& old : c.taps)
    if (old.index == index) {
      old = t;
      return;
    }
  c.taps.push_back(t);
}

void Set_Ladder(std::vector<double> DieModel::*field, double scale, ComConfig& c, const Rows& r) {
  c.tx.*field = Scaled(r.front(), scale);
  c.rx.*field = Scaled(r.size() > 1 ? r[1] : r.front(), scale);
}
void Set_Pair(double DieModel::*field, double scale, ComConfig& c, const Rows& r) {
  const std::vector<double> v = Flat(r);
  c.tx.*field = v.front() * scale;
  c.rx.*field = (v.size() > 1 ? v[1] : v.front()) * scale;
}
void Set_Line(LineModel& m, const Rows& r) {
  const std::vector<double> v = Flat(r);
  m.gamma0 = v[0];
  m.a1 = v.size() > 1 ? v[1] : 0.0;
  m.a2 = v.size() > 2 ? v[2] : 0.0;
}

const std::vector<Param>& Params() {
  constexpr double kNano = 1e-9;
  static const std::vector<Param> table = {
      {"f_b", Shape::kScalar, 1e-3, 1000, true, [](ComConfig& c, const Rows& r) { c.f_b = r[0][0] * 1e9; }},
      {"f_min", Shape::kScalar, 0, 10, true, [](ComConfig& c, const Rows& r) { c.f_min = r[0][0] * 1e9; }},
      {"Delta_f", Shape::kScalar, 1e-6, 1, true,
       [](ComConfig& c, const Rows& r) { c.delta_f = r[0][0] * 1e9; }},
      {"L", Shape::kScalar, 2, 16, true,
       [](ComConfig& c, const Rows& r) { c.levels = static_cast<int>(std::lround(r[0][0])); }},
      {"M", Shape::kScalar, 4, 256, true,
       [](ComConfig& c, const Rows& r) { c.samples_per_ui = static_cast<int>(std::lround(r[0][0])); }},
      {"C_d", Shape::kRows, 0, 1e-2, true,
       [](ComConfig& c, const Rows& r) { Set_Ladder(&DieModel::c_d, kNano, c, r); }},
      {"L_s", Shape::kRows, 0, 100, false,
       [](ComConfig& c, const Rows& r) { Set_Ladder(&DieModel::l_s, kNano, c, r); }},
      {"C_b", Shape::kPair, 0, 1e-2, false,
       [](ComConfig& c, const Rows& r) { Set_Pair(&DieModel::c_b, kNano, c, r); }},
      {"C_p", Shape::kPair, 0, 1e-2, true,
       [](ComConfig& c, const Rows& r) { Set_Pair(&DieModel::c_p, kNano, c, r); }},
      {"R_d", Shape::kPair, 1, 1000, true,
       [](ComConfig& c, const Rows& r) { Set_Pair(&DieModel::r_d, 1.0, c, r); }},
      {"z_p (TX)", Shape::kRows, 0, 1000, true, [](ComConfig& c, const Rows& r) { c.z_p_tx = r; }},
      {"z_p (NEXT)", Shape::kRows, 0, 1000, false, [](ComConfig& c, const Rows& r) { c.z_p_next = r; }},
      {"z_p (FEXT)", Shape::kRows, 0, 1000, false, [](ComConfig& c, const Rows& r) { c.z_p_fext = r; }},
      {"z_p (RX)", Shape::kRows, 0, 1000, true, [](ComConfig& c, const Rows& r) { c.z_p_rx = r; }},
      {"Z_c", Shape::kList, 1, 1000, true, [](ComConfig& c, const Rows& r) { c.z_c = Flat(r); }},
      {"package_tl_gamma0_a1_a2", Shape::kList, 0, 1, false,
       [](ComConfig& c, const Rows& r) { Set_Line(c.package_line, r); }},
      {"package_tl_tau", Shape::kScalar, 0, 1, false,
       [](ComConfig& c, const Rows& r) { c.package_line.tau = r[0][0]; }},
      {"z_bp (TX)", Shape::kScalar, 0, 2000, false, [](ComConfig& c, const Rows& r) { c.z_bp_tx = r[0][0]; }},
      {"z_bp (NEXT)", Shape::kScalar, 0, 2000, false,
       [](ComConfig& c, const Rows& r) { c.z_bp_next = r[0][0]; }},
      {"z_bp (FEXT)", Shape::kScalar, 0, 2000, false,
       [](ComConfig& c, const Rows& r) { c.z_bp_fext = r[0][0]; }},
      {"z_bp (RX)", Shape::kScalar, 0, 2000, false, [](ComConfig& c, const Rows& r) { c.z_bp_rx = r[0][0]; }},
      {"Z_bp", Shape::kScalar, 1, 1000, false, [](ComConfig& c, const Rows& r) { c.z_c_board = r[0][0]; }},
      {"board_tl_gamma0_a1_a2", Shape::kList, 0, 1, false,
       [](ComConfig& c, const Rows& r) { Set_Line(c.board_line, r); }},
      {"board_tl_tau", Shape::kScalar, 0, 1, false,
       [](ComConfig& c, const Rows& r) { c.board_line.tau = r[0][0]; }},
      {"R_0", Shape::kScalar, 1, 1000, true, [](ComConfig& c, const Rows& r) { c.r_0 = r[0][0]; }},
      {"A_v", Shape::kScalar, 1e-4, 10, true, [](ComConfig& c, const Rows& r) { c.a_v = r[0][0]; }},
      {"A_fe", Shape::kScalar, 0, 10, true, [](ComConfig& c, const Rows& r) { c.a_fe = r[0][0]; }},
      {"A_ne", Shape::kScalar, 0, 10, true, [](ComConfig& c, const Rows& r) { c.a_ne = r[0][0]; }},
      {"f_r", Shape::kScalar, 0.01, 10, true, [](ComConfig& c, const Rows& r) { c.f_r = r[0][0]; }},
      {"T_r", Shape::kScalar, 0, 1, false, [](ComConfig& c, const Rows& r) { c.t_r = r[0][0] * kNano; }},
      {"c(0)", Shape::kScalar, 0, 1, true, [](ComConfig& c, const Rows& r) { c.c0_min = r[0][0]; }},
      {"c(-4)", Shape::kList, -1, 1, false, [](ComConfig& c, const Rows& r) { Set_Tap(c, -4, r); }},
      {"c(-3)", Shape::kList, -1, 1, false, [](ComConfig& c, const Rows& r) { Set_Tap(c, -3, r); }},
      {"c(-2)", Shape::kList, -1, 1, false, [](ComConfig& c, const Rows& r) { Set_Tap(c, -2, r); }},
      {"c(-1)", Shape::kList, -1, 1, true, [](ComConfig& c, const Rows& r) { Set_Tap(c, -1, r); }},
      {"c(1)", Shape::kList, -1, 1, true, [](ComConfig& c, const Rows& r) { Set_Tap(c, 1, r); }},
      {"c(2)", Shape::kList, -1, 1, false, [](ComConfig& c, const Rows& r) { Set_Tap(c, 2, r); }},
      {"c(3)", Shape::kList, -1, 1, false, [](ComConfig& c, const Rows& r) { Set_Tap(c, 3, r); }},
      {"g_DC", Shape::kList, -40, 20, true, [](ComConfig& c, const Rows& r) { c.g_dc = Flat(r); }},
      {"f_z", Shape::kScalar, 1e-3, 1000, true, [](ComConfig& c, const Rows& r) { c.f_z = r[0][0] * 1e9; }},
      {"f_p1", Shape::kScalar, 1e-3, 1000, true, [](ComConfig& c, const Rows& r) { c.f_p1 = r[0][0] * 1e9; }},
      {"f_p2", Shape::kScalar, 1e-3, 1000, true, [](ComConfig& c, const Rows& r) { c.f_p2 = r[0][0] * 1e9; }},
      {"g_DC_HP", Shape::kList, -40, 20, false, [](ComConfig& c, const Rows& r) { c.g_dc2 = Flat(r); }},
      {"f_HP_PZ", Shape::kScalar, 0, 1000, false, [](ComConfig& c, const Rows& r) { c.f_lf = r[0][0] * 1e9; }},
      {"N_b", Shape::kScalar, 0, 200, true,
       [](ComConfig& c, const Rows& r) { c.n_b = static_cast<int>(std::lround(r[0][0])); }},
      {"b_max(1)", Shape::kScalar, 0, 10, true,
       [](ComConfig& c, const Rows& r) {
         if (c.b_max.empty()) c.b_max.push_back(0.0);
         c.b_max[0] = r[0][0];
       }},
      {"b_max(2..N_b)", Shape::kList, 0, 10, false,
       [](ComConfig& c, const Rows& r) {
         if (c.b_max.empty()) c.b_max.push_back(0.0);
         const std::vector<double> v = Flat(r);
         c.b_max.resize(1);
         c.b_max.insert(c.b_max.end(), v.begin(), v.end());
       }},
      {"ffe_pre_tap_len", Shape::kScalar, 0, 64, false,
       [](ComConfig& c, const Rows& r) { c.rx_ffe_pre = static_cast<int>(std::lround(r[0][0])); }},
      {"ffe_post_tap_len", Shape::kScalar, 0, 64, false,
       [](ComConfig& c, const Rows& r) { c.rx_ffe_post = static_cast<int>(std::lround(r[0][0])); }},
      {"ffe_pre_tap1_max", Shape::kScalar, 0, 10, false,
       [](ComConfig& c, const Rows& r) { c.rx_ffe_pre1_max = r[0][0]; }},
      {"ffe_post_tap1_max", Shape::kScalar, 0, 10, false,
       [](ComConfig& c, const Rows& r) { c.rx_ffe_post1_max = r[0][0]; }},
      {"ffe_tapn_max", Shape::kScalar, 0, 10, false, [](ComConfig& c, const Rows& r) { c.rx_ffe_tap_max = r[0][0]; }},
      {"DER_0", Shape::kScalar, 1e-30, 0.5, true, [](ComConfig& c, const Rows& r) { c.der_0 = r[0][0]; }},
      {"A_DD", Shape::kScalar, 0, 0.5, true, [](ComConfig& c, const Rows& r) { c.a_dd = r[0][0]; }},
      {"sigma_RJ", Shape::kScalar, 0, 0.5, true, [](ComConfig& c, const Rows& r) { c.sigma_rj = r[0][0]; }},
      {"SNR_TX", Shape::kScalar, 0, 200, true, [](ComConfig& c, const Rows& r) { c.snr_tx = r[0][0]; }},
      {"eta_0", Shape::kScalar, 0, 1, true,
       [](ComConfig& c, const Rows& r) { c.eta_0 = r[0][0] / 1e9; }},  // V^2/GHz -> V^2/Hz
      {"R_LM", Shape::kScalar, 0.1, 1, false, [](ComConfig& c, const Rows& r) { c.r_lm = r[0][0]; }},
      {"COM threshold", Shape::kScalar, -100, 100, false,
       [](ComConfig& c, const Rows& r) { c.threshold = r[0][0]; }},
  };
  return table;
}

// Other spellings the committee's files use for the same parameter.
const std::map<std::string, std::string>& Aliases() {
  static const std::map<std::string, std::string> aliases = {{"gdc2", "gdchp"}, {"flf", "fhppz"}};
  return aliases;
}

ConfigError Fault(const std::string& source, int line, const std::string& text) {
  return ConfigError(source + " line " + std::to_string(line) + ": " + text);
}

std::string Fmt(double x) {
  char b[40];
  std::snprintf(b, sizeof b, "%.10g", x);
  return b;
}

}  // namespace

bool Is_Com_Parameter(const std::string& name) {
  std::string key = Normalised(name);
  if (auto a = Aliases().find(key); a != Aliases().end()) key = a->second;
  for (const Param& p : Params())
    if (Normalised(p.name) == key) return true;
  return false;
}

std::size_t ComConfig::package_cases() const {
  std::size_t n = 1;
  for (const auto* z : {&z_p_tx, &z_p_next, &z_p_fext, &z_p_rx})
    for (const auto& row : *z) n = std::max<std::size_t>(n, row.size());
  return n;
}

std::vector<ConfigEntry> Entries_From_Text(const std::string& text, const std::string& source) {
  std::vector<ConfigEntry> out;
  std::stringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::size_t comment = line.find_first_of("#%");
    if (comment != std::string::npos) line.resize(comment);
    line = Trimmed(line);
    if (line.empty()) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || Trimmed(line.substr(0, eq)).empty())
      throw Fault(source, number, "expected \"name = value\"");
    out.push_back({Trimmed(line.substr(0, eq)), Trimmed(line.substr(eq + 1)), number});
  }
  return out;
}

ComConfig Config_From_Entries(const std::vector<ConfigEntry>& entries, const std::string& source,
                              bool unknown_allowed, std::vector<std::string>* skipped) {
  std::map<std::string, const Param*> by_name;
  for (const Param& p : Params()) by_name[Normalised(p.name)] = &p;
  ComConfig c;
  c.name = source;
  c.g_dc2 = {0.0};
  std::map<const Param*, int> seen;
  for (const ConfigEntry& e : entries) {
    std::string key = Normalised(e.name);
    if (auto a = Aliases().find(key); a != Aliases().end()) key = a->second;
    auto it = by_name.find(key);
    if (it == by_name.end()) {
      if (!unknown_allowed) throw Fault(source, e.line, "unknown parameter \"" + e.name + "\"");
      if (skipped) skipped->push_back(e.name);
      continue;
    }
    const Param& p = *it->second;
    if (auto s = seen.find(&p); s != seen.end())
      throw Fault(source, e.line,
                  std::string(p.name) + " given twice (first on line " + std::to_string(s->second) + ")");
    seen[&p] = e.line;
    Rows rows;
    if (!Parse_Rows(e.value, rows))
      throw Fault(source, e.line, std::string(p.name) + ": cannot read \"" + e.value + "\"");
    const std::size_t count = Flat(rows).size();
    if (p.shape == Shape::kScalar && count != 1)
      throw Fault(source, e.line, std::string(p.name) + ": one value expected");
    if (p.shape == Shape::kPair && count > 2)
      throw Fault(source, e.line, std::string(p.name) + ": one value or [TX RX] expected");
    if ((Normalised(p.name) == "cd" || Normalised(p.name) == "ls") && rows.size() > 2)
      throw Fault(source, e.line, std::string(p.name) + ": one row or two (TX; RX) expected");
    for (const auto& row : rows)
      for (double x : row)
        if (x < p.lo || x > p.hi)
          throw Fault(
              source, e.line,
              std::string(p.name) + " = " + Fmt(x) + " out of range " + Fmt(p.lo) + " .. " + Fmt(p.hi));
    p.set(c, rows);
  }
  for (const Param& p : Params())
    if (p.required && !seen.count(&p))
      throw ConfigError(source + ": parameter " + std::string(p.name) + " missing");
  auto line_of = [&](const char* name) {
    for (const auto& [p, line] : seen)
      if (Normalised(p->name) == Normalised(name)) return line;
    return 0;
  };
  // Relations between parameters.
  if (c.levels != 2 && c.levels != 4) throw Fault(source, line_of("L"), "L must be 2 (NRZ) or 4 (PAM4)");
  for (DieModel* d : {&c.tx, &c.rx})
    if (!d->l_s.empty() && d->l_s.size() != d->c_d.size())
      throw Fault(source, line_of("L_s"), "L_s needs one value per C_d section");
  if (c.z_p_next.empty()) c.z_p_next = c.z_p_tx;
  if (c.z_p_fext.empty()) c.z_p_fext = c.z_p_tx;
  for (const auto* z : {&c.z_p_tx, &c.z_p_next, &c.z_p_fext, &c.z_p_rx}) {
    if (z->size() != c.z_c.size())
      throw Fault(source, line_of("Z_c"), "Z_c needs one value per package segment (row of z_p)");
    for (const auto& row : *z)
      if (row.size() != 1 && row.size() != c.package_cases())
        throw Fault(source, line_of("z_p (TX)"), "every z_p row needs one value or one per package case");
  }
  if (c.n_b > 0) {
    if (c.b_max.size() == 2 && c.n_b > 2) c.b_max.resize(static_cast<std::size_t>(c.n_b), c.b_max[1]);
    if (c.b_max.size() == 1 && c.n_b > 1) throw Fault(source, line_of("N_b"), "b_max(2..N_b) missing");
    if (c.b_max.size() < static_cast<std::size_t>(c.n_b))
      throw Fault(source, line_of("b_max(2..N_b)"), "b_max(2..N_b) needs one value or N_b - 1");
    c.b_max.resize(static_cast<std::size_t>(c.n_b));
  } else {
    c.b_max.clear();
  }
  if (c.f_lf <= 0.0) c.g_dc2 = {0.0};
  // The search's size: every transmitter setting for every CTLE setting.
  double settings = 1.0;
  for (const TapRange& t : c.taps) settings *= static_cast<double>(t.values.size());
  if (settings > kMaxTxSettings)
    throw ConfigError(source + ": the transmitter taps' ranges make " + Fmt(settings) +
                      " settings; at most " + Fmt(kMaxTxSettings));
  if (static_cast<double>(c.g_dc.size() * c.g_dc2.size() * c.package_cases()) > kMaxCtleSettings)
    throw ConfigError(source + ": g_DC, g_DC2 and the package cases make more than " + Fmt(kMaxCtleSettings) +
                      " CTLE settings");
  std::sort(c.taps.begin(), c.taps.end(),
            [](const TapRange& a, const TapRange& b) { return a.index < b.index; });
  return c;
}

ComConfig Read_Config_File(const std::string& path, std::vector<std::string>* skipped) {
  if (Is_Spreadsheet(path)) return Config_From_Entries(Read_Spreadsheet(path), path, true, skipped);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError(path + ": cannot open the configuration");
  std::stringstream text;
  text << in.rdbuf();
  return Config_From_Entries(Entries_From_Text(text.str(), path), path);
}

ComConfig Load_Config(const std::string& name_or_path, std::vector<std::string>* skipped) {
  if (const char* text = Builtin_Config_Text(name_or_path)) {
    ComConfig c = Config_From_Entries(Entries_From_Text(text, name_or_path), name_or_path);
    c.name = Builtin_Config_Name(name_or_path);
    return c;
  }
  std::ifstream probe(name_or_path);
  if (!probe)
    throw ConfigError(name_or_path + ": no such configuration file, nor a built-in set (" +
                      Builtin_Config_List() + ")");
  return Read_Config_File(name_or_path, skipped);
}

std::string Config_Text(const ComConfig& c) {
  std::string t;
  auto put = [&t](const std::string& name, const std::string& value) { t += name + " = " + value + "\n"; };
  auto list = [](const std::vector<double>& v, double k = 1.0) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) s += ' ';
      s += Fmt(v[i] * k);
    }
    s += ']';
    return s;
  };
  auto rows = [&list](const std::vector<std::vector<double>>& r, double k = 1.0) {
    std::string s = "[";
    for (std::size_t i = 0; i < r.size(); ++i) {
      const std::string row = list(r[i], k);
      if (i) s += "; ";
      s.append(row, 1, row.size() - 2);
    }
    s += ']';
    return s;
  };
  put("f_b", Fmt(c.f_b / 1e9));
  put("f_min", Fmt(c.f_min / 1e9));
  put("Delta_f", Fmt(c.delta_f / 1e9));
  put("L", Fmt(c.levels));
  put("M", Fmt(c.samples_per_ui));
  put("C_d", rows({c.tx.c_d, c.rx.c_d}, 1e9));
  if (!c.tx.l_s.empty()) put("L_s", rows({c.tx.l_s, c.rx.l_s}, 1e9));
  put("C_b", list({c.tx.c_b, c.rx.c_b}, 1e9));
  put("C_p", list({c.tx.c_p, c.rx.c_p}, 1e9));
  put("R_d", list({c.tx.r_d, c.rx.r_d}));
  put("z_p (TX)", rows(c.z_p_tx));
  put("z_p (NEXT)", rows(c.z_p_next));
  put("z_p (FEXT)", rows(c.z_p_fext));
  put("z_p (RX)", rows(c.z_p_rx));
  put("Z_c", list(c.z_c));
  put("package_tl_gamma0_a1_a2", list({c.package_line.gamma0, c.package_line.a1, c.package_line.a2}));
  put("package_tl_tau", Fmt(c.package_line.tau));
  put("z_bp (TX)", Fmt(c.z_bp_tx));
  put("z_bp (NEXT)", Fmt(c.z_bp_next));
  put("z_bp (FEXT)", Fmt(c.z_bp_fext));
  put("z_bp (RX)", Fmt(c.z_bp_rx));
  put("Z_bp", Fmt(c.z_c_board));
  put("board_tl_gamma0_a1_a2", list({c.board_line.gamma0, c.board_line.a1, c.board_line.a2}));
  put("board_tl_tau", Fmt(c.board_line.tau));
  put("R_0", Fmt(c.r_0));
  put("A_v", Fmt(c.a_v));
  put("A_fe", Fmt(c.a_fe));
  put("A_ne", Fmt(c.a_ne));
  put("f_r", Fmt(c.f_r));
  put("T_r", Fmt(c.t_r / 1e-9));
  put("c(0)", Fmt(c.c0_min));
  for (const TapRange& tap : c.taps) put("c(" + std::to_string(tap.index) + ")", list(tap.values));
  put("g_DC", list(c.g_dc));
  put("f_z", Fmt(c.f_z / 1e9));
  put("f_p1", Fmt(c.f_p1 / 1e9));
  put("f_p2", Fmt(c.f_p2 / 1e9));
  put("g_DC_HP", list(c.g_dc2));
  put("f_HP_PZ", Fmt(c.f_lf / 1e9));
  put("N_b", Fmt(c.n_b));
  put("b_max(1)", Fmt(c.b_max.empty() ? 0.0 : c.b_max[0]));
  if (c.b_max.size() > 1) put("b_max(2..N_b)", list(std::vector<double>(c.b_max.begin() + 1, c.b_max.end())));
  put("ffe_pre_tap_len", Fmt(c.rx_ffe_pre));
  put("ffe_post_tap_len", Fmt(c.rx_ffe_post));
  put("ffe_pre_tap1_max", Fmt(c.rx_ffe_pre1_max));
  put("ffe_post_tap1_max", Fmt(c.rx_ffe_post1_max));
  put("ffe_tapn_max", Fmt(c.rx_ffe_tap_max));
  put("DER_0", Fmt(c.der_0));
  put("A_DD", Fmt(c.a_dd));
  put("sigma_RJ", Fmt(c.sigma_rj));
  put("SNR_TX", Fmt(c.snr_tx));
  put("eta_0", Fmt(c.eta_0 * 1e9));
  put("R_LM", Fmt(c.r_lm));
  put("COM threshold", Fmt(c.threshold));
  return t;
}

}  // namespace corvane::amisim::com
