#include "host/check/check_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace corvane::amisim {

namespace {

bool Is_Number_Type(AmiType t) {
  return t == AmiType::kInteger || t == AmiType::kFloat || t == AmiType::kUi || t == AmiType::kTap;
}

bool Is_Range(AmiFormat f) {
  return f == AmiFormat::kRange || f == AmiFormat::kIncrement || f == AmiFormat::kSteps;
}

std::string Number_Text(AmiType type, double v) {
  if (type == AmiType::kInteger) return std::to_string(std::llround(v));
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

double Number(const AmiAtom& a) { return std::strtod(a.text.c_str(), nullptr); }

std::string Dotted(const AmiParamDef& p) {
  std::string out;
  for (const std::string& g : p.path) out += g + ".";
  return out + p.name;
}

std::vector<const AmiParamDef*> Settable(const AmiDefinition& d) {
  std::vector<const AmiParamDef*> out;
  for (const AmiParamDef& p : d.model) {
    if (p.usage == AmiUsage::kIn || p.usage == AmiUsage::kInOut) out.push_back(&p);
  }
  return out;
}

ModelRun Run_With(const CheckTarget& t, const CheckLink& link, const std::vector<double>& input,
                  const AmiParamDef& p, const std::string& value) {
  std::vector<std::pair<std::string, std::string>> sets = t.sets;
  sets.emplace_back(Dotted(p), value);
  ModelRun run;
  run.link = link;
  run.params_in = Build_Parameters_In(*t.definition, sets);
  run.input = input;
  return run;
}

CheckOutcome Check_In_Range(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  const CheckLink link = Standard_Link();
  const std::vector<double> input =
      t.Get_Wave_Usable() ? Model_Input(t, link, 7, false, 200) : std::vector<double>();
  int runs = 0;
  int params = 0;
  for (const AmiParamDef* p : Settable(*t.definition)) {
    const std::vector<std::string> values = Values_At_Ends(*p);
    if (values.empty()) continue;
    ++params;
    for (const std::string& v : values) {
      Check_Step("%s=%s", Dotted(*p).c_str(), v.c_str());
      const RunRecord r = Run_Model(lib, Run_With(t, link, input, *p, v));
      ++runs;
      if (r.init_status != 1) {
        return Fail(Dotted(*p) + "=" + v + ": AMI_Init returned " + std::to_string(r.init_status) +
                    (r.message.empty() ? "" : ": " + r.message.substr(0, 100)));
      }
      if (const std::string f = Run_Problem(r); !f.empty()) return Fail(Dotted(*p) + "=" + v + ": " + f);
    }
  }
  if (runs == 0) return Pass("no Model_Specific In parameter with a Range or List");
  return Pass(std::to_string(params) + " parameters, " + std::to_string(runs) +
              " values at Range ends and List entries: accepted, outputs finite");
}

CheckOutcome Check_Out_Of_Range(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  const CheckLink link = Standard_Link();
  const std::vector<double> input =
      t.Get_Wave_Usable() ? Model_Input(t, link, 7, false, 200) : std::vector<double>();
  std::vector<std::string> report;
  std::vector<std::string> taken;  // settings used as given, outside what the .ami allows
  int tried = 0;
  for (const AmiParamDef* p : Settable(*t.definition)) {
    std::string line;
    for (const OutsideValue& o : Values_Just_Outside(*p)) {
      Check_Step("%s=%s", Dotted(*p).c_str(), o.value.c_str());
      const RunRecord r = Run_Model(lib, Run_With(t, link, input, *p, o.value));
      ++tried;
      if (!r.text_fault.empty()) return Fail(Dotted(*p) + "=" + o.value + ": " + r.text_fault);
      std::string what;
      if (r.init_status != 1) {
        what = "refused";
      } else {
        if (const std::string f = Run_Problem(r); !f.empty())
          return Fail(Dotted(*p) + "=" + o.value + " taken, but " + f);
        const RunRecord nearest = Run_Model(lib, Run_With(t, link, input, *p, o.nearest));
        what = Same_Signals(r, nearest) ? "clamped" : "taken";
        if (what == "taken") taken.push_back(Dotted(*p) + "=" + o.value);
      }
      line += (line.empty() ? Dotted(*p) + " " : ", ") + o.value + " " + what;
    }
    if (!line.empty()) report.push_back(line);
  }
  if (tried == 0) return Pass("no Model_Specific In parameter with a numeric Range or a List");
  std::string joined;
  for (const std::string& r : report) joined.append(joined.empty() ? "" : "; ") += r;
  if (!taken.empty()) {
    // The model used a value its .ami does not allow, as if it were one: a
    // host's mistyped setting would pass unnoticed.
    std::string names;
    for (const std::string& n : taken) names.append(names.empty() ? "" : ", ") += n;
    return Warn("taken as given although outside the .ami's values (neither refused nor clamped): " + names +
                "; " + joined);
  }
  return Pass(std::to_string(tried) + " values just outside, no crash: " + joined);
}

}  // namespace

std::vector<std::string> Values_At_Ends(const AmiParamDef& p) {
  std::vector<std::string> out;
  if (Is_Range(p.format)) {
    if (Is_Number_Type(p.type)) {
      out = {p.format_values[1].text, p.format_values[2].text};
      if (out[0] == out[1]) out.pop_back();
    }
  } else if (p.format == AmiFormat::kList || p.format == AmiFormat::kCorner) {
    for (const AmiAtom& a : p.format_values) {
      if (std::find(out.begin(), out.end(), a.text) == out.end()) out.push_back(a.text);
    }
  }
  return out;
}

std::vector<OutsideValue> Values_Just_Outside(const AmiParamDef& p) {
  std::vector<OutsideValue> out;
  if (p.type == AmiType::kBoolean) return out;
  if (Is_Range(p.format)) {
    if (!Is_Number_Type(p.type)) return out;
    const double lo = Number(p.format_values[1]);
    const double hi = Number(p.format_values[2]);
    double step = 1.0;
    if (p.type != AmiType::kInteger) {
      step = 0.01 * (hi - lo);
      if (!(step > 0.0)) step = 0.01 * std::max(std::fabs(lo), 1.0);
    }
    out.push_back({p.format_values[1].text, Number_Text(p.type, lo - step)});
    out.push_back({p.format_values[2].text, Number_Text(p.type, hi + step)});
    return out;
  }
  if (p.format != AmiFormat::kList && p.format != AmiFormat::kCorner) return out;
  if (!Is_Number_Type(p.type)) {
    out.push_back({p.format_values[0].text, "check_not_listed"});
    return out;
  }
  const auto [lo, hi] =
      std::minmax_element(p.format_values.begin(), p.format_values.end(),
                          [](const AmiAtom& a, const AmiAtom& b) { return Number(a) < Number(b); });
  const double span = Number(*hi) - Number(*lo);
  const double step = p.type == AmiType::kInteger
                          ? 1.0
                          : (span > 0.0 ? 0.01 * span : 0.01 * std::max(std::fabs(Number(*lo)), 1.0));
  out.push_back({lo->text, Number_Text(p.type, Number(*lo) - step)});
  out.push_back({hi->text, Number_Text(p.type, Number(*hi) + step)});
  return out;
}

std::vector<std::pair<std::string, std::string>> End_Settings(const CheckTarget& t) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const AmiParamDef* p : Settable(*t.definition)) {
    for (const std::string& v : Values_At_Ends(*p)) {
      std::vector<std::pair<std::string, std::string>> sets = t.sets;
      sets.emplace_back(Dotted(*p), v);
      out.emplace_back(Dotted(*p) + "=" + v, Build_Parameters_In(*t.definition, sets));
    }
  }
  return out;
}

std::vector<CheckSpec> Setting_Checks() {
  return {
      {"settings_in_range", "settings",
       "every In parameter at its Range ends and List entries accepted, outputs finite", kNeedsInit,
       Check_In_Range},
      {"settings_out_of_range", "settings",
       "values just outside handled without a crash (clamped or refused)", kNeedsInit, Check_Out_Of_Range},
  };
}

}  // namespace corvane::amisim
