#include "host/models/ami_definition.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "host/models/text_input.h"

namespace corvane::amisim {

namespace {

std::string Joined(const std::vector<AmiAtom>& atoms) {
  std::string out;
  for (const AmiAtom& a : atoms) {
    if (!out.empty()) out += ' ';
    out += a.text;
  }
  return out;
}

std::string Dotted(const AmiParamDef& p) {
  std::string out;
  for (const std::string& g : p.path) out += g + ".";
  return out + p.name;
}

[[noreturn]] void Fail(const AmiNode& at, const std::string& what) {
  throw AmiDefinitionError("line " + std::to_string(at.line) + ": " + what);
}

bool ParseLong(std::string_view text, long& out) {
  if (text.empty()) return false;
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || end != s.c_str() + s.size()) return false;
  out = v;
  return true;
}

// A decimal number as the IBIS-AMI syntax writes one: digits, sign, point and
// exponent only, so that strtod's hexadecimal, "inf" and "nan" forms are not
// taken for numbers.
bool ParseDouble(std::string_view text, double& out) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return false;
  }
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool IsNumeric(AmiType t) {
  return t == AmiType::kInteger || t == AmiType::kFloat || t == AmiType::kUi || t == AmiType::kTap;
}

// Whether text is a well-formed value of the type.
bool OfType(AmiType t, std::string_view text) {
  long l = 0;
  double d = 0.0;
  switch (t) {
    case AmiType::kInteger:
      return ParseLong(text, l);
    case AmiType::kFloat:
    case AmiType::kUi:
    case AmiType::kTap:
      return ParseDouble(text, d);
    case AmiType::kBoolean:
      return text == "True" || text == "False";
    case AmiType::kString:
    case AmiType::kTstonefile:
      return true;
  }
  return false;
}

double Number(std::string_view text) {
  double d = 0.0;
  ParseDouble(text, d);
  return d;
}

bool SameValue(AmiType t, std::string_view a, std::string_view b) {
  if (IsNumeric(t)) return Number(a) == Number(b);
  return a == b;
}

AmiUsage ReadUsage(const AmiNode& p) {
  const AmiNode* u = p.Find("Usage");
  if (u == nullptr || u->atoms.size() != 1)
    Fail(p, "parameter " + Excerpt(p.name) + " needs one (Usage ...)");
  const std::string& v = u->atoms[0].text;
  if (v == "In") return AmiUsage::kIn;
  if (v == "Out") return AmiUsage::kOut;
  if (v == "InOut") return AmiUsage::kInOut;
  if (v == "Info") return AmiUsage::kInfo;
  if (v == "Dep") return AmiUsage::kDep;
  Fail(*u, "parameter " + Excerpt(p.name) + ": unknown Usage " + Excerpt(v));
}

AmiType ReadType(const AmiNode& p) {
  const AmiNode* t = p.Find("Type");
  if (t == nullptr || t->atoms.size() != 1) Fail(p, "parameter " + Excerpt(p.name) + " needs one (Type ...)");
  const std::string& v = t->atoms[0].text;
  if (v == "Integer") return AmiType::kInteger;
  if (v == "Float") return AmiType::kFloat;
  if (v == "Boolean") return AmiType::kBoolean;
  if (v == "String") return AmiType::kString;
  if (v == "UI") return AmiType::kUi;
  if (v == "Tap") return AmiType::kTap;
  if (v == "Tstonefile") return AmiType::kTstonefile;
  Fail(*t, "parameter " + Excerpt(p.name) + ": unknown Type " + Excerpt(v));
}

struct FormatName {
  const char* name;
  AmiFormat format;
  std::size_t min_values;
  std::size_t max_values;  // 0: no upper limit
};

constexpr FormatName kFormats[] = {
    {"Value", AmiFormat::kValue, 1, 1},
    {"Range", AmiFormat::kRange, 3, 3},
    {"List", AmiFormat::kList, 1, 0},
    {"Corner", AmiFormat::kCorner, 2, 3},
    {"Increment", AmiFormat::kIncrement, 4, 4},
    {"Steps", AmiFormat::kSteps, 4, 4},
    {"Table", AmiFormat::kTable, 0, 0},
    {"Gaussian", AmiFormat::kGaussian, 2, 2},
    {"Dual-Dirac", AmiFormat::kDualDirac, 3, 3},
    {"DjRj", AmiFormat::kDjRj, 3, 3},
};

// The rows of a Table branch: (Labels name...) and rows of values, each a
// branch whose name is its first value.
void ReadTable(const AmiNode& table, std::size_t skip_atoms, AmiParamDef& def) {
  for (const AmiNode& row : table.children) {
    std::vector<std::string> cells;
    if (!row.name.empty()) cells.push_back(row.name);
    for (const AmiAtom& a : row.atoms) cells.push_back(a.text);
    if (!row.children.empty()) Fail(row, "parameter " + Excerpt(def.name) + ": a Table row holds a branch");
    if (row.name == "Labels") {
      def.table_labels.assign(cells.begin() + 1, cells.end());
    } else {
      def.table_rows.push_back(std::move(cells));
    }
  }
  if (table.atoms.size() > skip_atoms)
    Fail(table, "parameter " + Excerpt(def.name) + ": a Table holds values outside its rows");
  if (def.table_rows.empty()) Fail(table, "parameter " + Excerpt(def.name) + ": a Table without rows");
}

const FormatName* LookUpFormat(std::string_view name) {
  for (const FormatName& f : kFormats) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

void ReadFormat(const AmiNode& p, AmiParamDef& def, bool reserved) {
  const FormatName* found = nullptr;
  const AmiNode* leaf = nullptr;
  std::vector<AmiAtom> values;
  for (const AmiNode& c : p.children) {
    const FormatName* f = nullptr;
    std::vector<AmiAtom> v;
    if (c.name == "Format") {
      // (Format Range typ min max): the first atom names the format.
      if (c.atoms.empty()) Fail(c, "parameter " + Excerpt(p.name) + ": empty (Format)");
      f = LookUpFormat(c.atoms[0].text);
      if (f == nullptr)
        Fail(c, "parameter " + Excerpt(p.name) + ": unknown format " + Excerpt(c.atoms[0].text));
      v.assign(c.atoms.begin() + 1, c.atoms.end());
    } else {
      f = LookUpFormat(c.name);
      v = c.atoms;
    }
    if (f == nullptr) continue;
    if (found != nullptr) Fail(c, "parameter " + Excerpt(p.name) + " has more than one format");
    found = f;
    leaf = &c;
    values = std::move(v);
  }
  if (found == nullptr && reserved) {
    def.format = AmiFormat::kNone;
    return;
  }
  if (found == nullptr) Fail(p, "parameter " + Excerpt(p.name) + " has no format (Value, Range, List, ...)");
  if (found->format == AmiFormat::kTable) {
    ReadTable(*leaf, leaf->name == "Format" ? 1 : 0, def);
    def.format = AmiFormat::kTable;
    return;
  }
  if (values.size() < found->min_values || (found->max_values != 0 && values.size() > found->max_values)) {
    Fail(*leaf, "parameter " + Excerpt(p.name) + ": wrong number of values for " + found->name);
  }
  for (const AmiAtom& a : values) {
    if (!OfType(def.type, a.text)) {
      Fail(*leaf, "parameter " + Excerpt(p.name) + ": " + Excerpt(a.text) + " is not of Type " +
                      Type_Name(def.type));
    }
  }
  if (IsNumeric(def.type) && (found->format == AmiFormat::kRange || found->format == AmiFormat::kIncrement ||
                              found->format == AmiFormat::kSteps)) {
    const double typ = Number(values[0].text);
    const double lo = Number(values[1].text);
    const double hi = Number(values[2].text);
    if (lo > hi) {
      Fail(*leaf, "parameter " + Excerpt(p.name) + ": " + found->name + " min " + Excerpt(values[1].text) +
                      " exceeds its max " + Excerpt(values[2].text));
    }
    if (typ < lo || typ > hi) {
      Fail(*leaf, "parameter " + Excerpt(p.name) + ": " + found->name + " typical value " +
                      Excerpt(values[0].text) + " lies outside min to max");
    }
  }
  def.format = found->format;
  def.format_values = std::move(values);
}

// A second parameter of the same name (and group path) as one before it.
void Refuse_Duplicate(const std::vector<AmiParamDef>& before, const AmiParamDef& p) {
  for (const AmiParamDef& q : before) {
    if (q.name == p.name && q.path == p.path) {
      throw AmiDefinitionError("line " + std::to_string(p.line) + ": parameter " + Excerpt(p.name) +
                               " is declared twice (first at line " + std::to_string(q.line) + ")");
    }
  }
}

AmiParamDef ReadParam(const AmiNode& p, const std::vector<std::string>& path, bool reserved = false) {
  AmiParamDef def;
  def.name = p.name;
  def.path = path;
  def.line = p.line;
  def.usage = ReadUsage(p);
  def.type = ReadType(p);
  ReadFormat(p, def, reserved);
  if (const AmiNode* d = p.Find("Default")) {
    if (d->atoms.size() != 1) Fail(*d, "parameter " + Excerpt(p.name) + ": (Default) needs one value");
    if (def.format == AmiFormat::kValue)
      Fail(*d, "parameter " + Excerpt(p.name) + " has both Value and Default");
    if (def.usage == AmiUsage::kOut)
      Fail(*d, "Out parameter " + Excerpt(p.name) + " must not have a Default");
    if (!OfType(def.type, d->atoms[0].text)) {
      Fail(*d, "parameter " + Excerpt(p.name) + ": Default " + Excerpt(d->atoms[0].text) +
                   " is not of Type " + Type_Name(def.type));
    }
    def.default_value = d->atoms[0];
  }
  if (const AmiNode* d = p.Find("Description")) def.description = Joined(d->atoms);
  if (const AmiNode* t = p.Find("List_Tip")) {
    for (const AmiAtom& a : t->atoms) def.list_tips.push_back(a.text);
  }
  return def;
}

void ReadGroup(const AmiNode& group, std::vector<std::string>& path, std::vector<AmiParamDef>& out) {
  for (const AmiNode& c : group.children) {
    if (c.name == "Description") continue;
    if (c.Find("Usage") != nullptr) {
      AmiParamDef def = ReadParam(c, path);
      Refuse_Duplicate(out, def);
      out.push_back(std::move(def));
    } else {
      if (c.children.empty()) Fail(c, Excerpt(c.name) + " is neither a parameter nor a group of parameters");
      path.push_back(c.name);
      ReadGroup(c, path, out);
      path.pop_back();
    }
  }
}

const AmiParamDef* FindIn(const std::vector<AmiParamDef>& params, std::string_view name) {
  for (const AmiParamDef& p : params) {
    if (p.name == name || Dotted(p) == name) return &p;
  }
  return nullptr;
}

bool ReservedTrue(const AmiDefinition& d, std::string_view name) {
  const AmiParamDef* p = d.FindReserved(name);
  return p != nullptr && Default_Of(*p).text == "True";
}

}  // namespace

const char* Usage_Name(AmiUsage u) {
  switch (u) {
    case AmiUsage::kIn:
      return "In";
    case AmiUsage::kOut:
      return "Out";
    case AmiUsage::kInOut:
      return "InOut";
    case AmiUsage::kInfo:
      return "Info";
    case AmiUsage::kDep:
      return "Dep";
  }
  return "?";
}

const char* Type_Name(AmiType t) {
  switch (t) {
    case AmiType::kInteger:
      return "Integer";
    case AmiType::kFloat:
      return "Float";
    case AmiType::kBoolean:
      return "Boolean";
    case AmiType::kString:
      return "String";
    case AmiType::kUi:
      return "UI";
    case AmiType::kTap:
      return "Tap";
    case AmiType::kTstonefile:
      return "Tstonefile";
  }
  return "?";
}

const AmiParamDef* AmiDefinition::FindReserved(std::string_view name) const { return FindIn(reserved, name); }
const AmiParamDef* AmiDefinition::FindModel(std::string_view name) const { return FindIn(model, name); }
bool AmiDefinition::Init_Returns_Impulse() const { return ReservedTrue(*this, "Init_Returns_Impulse"); }
bool AmiDefinition::GetWave_Exists() const { return ReservedTrue(*this, "GetWave_Exists"); }

long AmiDefinition::Ignore_Bits() const {
  const AmiParamDef* p = FindReserved("Ignore_Bits");
  long bits = 0;
  if (p == nullptr || !ParseLong(Default_Of(*p).text, bits) || bits < 0) return 0;
  return bits;
}

long AmiDefinition::Max_Init_Aggressors() const {
  const AmiParamDef* p = FindReserved("Max_Init_Aggressors");
  long count = 0;
  if (p == nullptr || !ParseLong(Default_Of(*p).text, count) || count < 0) return 0;
  return count;
}

std::string AmiDefinition::AMI_Version() const {
  const AmiParamDef* p = FindReserved("AMI_Version");
  return p == nullptr ? std::string() : Default_Of(*p).text;
}

AmiDefinition Read_AmiDefinition(const AmiNode& tree) {
  AmiDefinition def;
  def.root_name = tree.name;
  const AmiNode* reserved = nullptr;
  const AmiNode* model = nullptr;
  for (const AmiNode& c : tree.children) {
    if (c.name == "Description") {
      def.description = Joined(c.atoms);
    } else if (c.name == "Reserved_Parameters") {
      if (reserved != nullptr) Fail(c, "a second Reserved_Parameters branch");
      reserved = &c;
    } else if (c.name == "Model_Specific") {
      if (model != nullptr) Fail(c, "a second Model_Specific branch");
      if (reserved == nullptr) Fail(c, "Model_Specific before Reserved_Parameters");
      model = &c;
    } else {
      Fail(c, "unknown branch " + Excerpt(c.name) + " in the root of the definition");
    }
  }
  if (reserved == nullptr) Fail(tree, "no Reserved_Parameters branch");
  for (const AmiNode& c : reserved->children) {
    if (c.name == "Description") continue;
    AmiParamDef p = ReadParam(c, {}, true);
    Refuse_Duplicate(def.reserved, p);
    def.reserved.push_back(std::move(p));
  }
  for (const char* required : {"AMI_Version", "Init_Returns_Impulse", "GetWave_Exists"}) {
    if (def.FindReserved(required) == nullptr) {
      Fail(*reserved, std::string("required reserved parameter \"") + required + "\" is missing");
    }
  }
  for (const char* boolean : {"Init_Returns_Impulse", "GetWave_Exists"}) {
    if (def.FindReserved(boolean)->type != AmiType::kBoolean) {
      Fail(*reserved, std::string("reserved parameter \"") + boolean + "\" must be of Type Boolean");
    }
  }
  if (model != nullptr) {
    std::vector<std::string> path;
    ReadGroup(*model, path, def.model);
  }
  return def;
}

AmiDefinition Parse_AmiDefinition(std::string_view text) { return Read_AmiDefinition(Parse_AmiTree(text)); }

AmiAtom Default_Of(const AmiParamDef& p) {
  if (p.default_value) return *p.default_value;
  if (p.format_values.empty()) return AmiAtom{};
  return p.format_values.front();
}

std::string Check_Value(const AmiParamDef& p, std::string_view value) {
  if (!OfType(p.type, value)) {
    if (p.type == AmiType::kBoolean) return "not a Boolean (allowed: True False)";
    return std::string("not a value of Type ") + Type_Name(p.type);
  }
  const std::vector<AmiAtom>& f = p.format_values;
  switch (p.format) {
    case AmiFormat::kNone:
    case AmiFormat::kTable:
    case AmiFormat::kGaussian:
    case AmiFormat::kDualDirac:
    case AmiFormat::kDjRj:
      return "";
    case AmiFormat::kValue:
      if (!SameValue(p.type, value, f[0].text)) return "fixed (allowed: " + f[0].text + ")";
      return "";
    case AmiFormat::kList:
    case AmiFormat::kCorner: {
      std::string allowed;
      for (const AmiAtom& a : f) {
        if (SameValue(p.type, value, a.text)) return "";
        allowed += " " + a.text;
      }
      return "not allowed (allowed: one of" + allowed + ")";
    }
    case AmiFormat::kRange:
    case AmiFormat::kIncrement:
    case AmiFormat::kSteps: {
      const std::string allowed = "allowed: " + f[1].text + " to " + f[2].text;
      if (!IsNumeric(p.type)) return "";
      const double v = Number(value);
      const double lo = Number(f[1].text);
      const double hi = Number(f[2].text);
      if (v < lo || v > hi) return "out of range (" + allowed + ")";
      if (p.format == AmiFormat::kIncrement) {
        const double delta = Number(f[3].text);
        const double k = (v - lo) / delta;
        if (delta > 0.0 && std::fabs(k - std::round(k)) > 1e-9) {
          return "not on the grid (" + allowed + " in steps of " + f[3].text + ")";
        }
      }
      return "";
    }
  }
  return "";
}

std::string Value_Text(const AmiParamDef& p, const AmiAtom& value) {
  if (p.type == AmiType::kString || p.type == AmiType::kTstonefile) return "\"" + value.text + "\"";
  return value.text;
}

std::string Build_Parameters_In(const AmiDefinition& def,
                                const std::vector<std::pair<std::string, std::string>>& overrides,
                                const std::vector<std::pair<std::string, std::string>>& supplied) {
  std::string out = "(" + def.root_name;
  for (const AmiParamDef& p : def.reserved) {
    if (p.usage != AmiUsage::kIn && p.usage != AmiUsage::kInOut) continue;
    std::optional<AmiAtom> value;
    if (!p.format_values.empty() || p.default_value) value = Default_Of(p);
    for (const auto& [name, text] : overrides) {
      if (name == p.name) value = AmiAtom{text, p.type == AmiType::kString};
    }
    for (const auto& [name, text] : supplied) {
      if (name == p.name) value = AmiAtom{text, p.type == AmiType::kString};
    }
    // A jitter or table format has no single value to pass.
    const bool single = p.format != AmiFormat::kTable && p.format != AmiFormat::kGaussian &&
                        p.format != AmiFormat::kDualDirac && p.format != AmiFormat::kDjRj;
    if (value && (single || p.default_value)) out += " (" + p.name + " " + Value_Text(p, *value) + ")";
  }
  std::vector<std::string> open;  // groups currently open in the text
  for (const AmiParamDef& p : def.model) {
    if (p.usage != AmiUsage::kIn && p.usage != AmiUsage::kInOut) continue;
    std::size_t common = 0;
    while (common < open.size() && common < p.path.size() && open[common] == p.path[common]) ++common;
    for (; open.size() > common; open.pop_back()) out += ")";
    for (; open.size() < p.path.size(); open.push_back(p.path[open.size()]))
      out += " (" + p.path[open.size()];
    AmiAtom value = Default_Of(p);
    for (const auto& [name, text] : overrides) {
      if (name == p.name || name == Dotted(p)) value = AmiAtom{text, p.type == AmiType::kString};
    }
    out += " (" + p.name + " " + Value_Text(p, value) + ")";
  }
  for (; !open.empty(); open.pop_back()) out += ")";
  out += ")";
  return out;
}

}  // namespace corvane::amisim
