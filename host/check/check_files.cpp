#include "host/check/check_files.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string_view>

#include "host/models/ibs_file.h"
#include "host/models/platform.h"

namespace corvane::amisim {

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reserved parameters this checker knows: the Usage values and the Type
// the standard allows each.
struct ReservedRule {
  const char* name;
  std::initializer_list<AmiUsage> usages;
  std::initializer_list<AmiType> types;
};

using U = AmiUsage;
using T = AmiType;
const ReservedRule kReserved[] = {
    {"AMI_Version", {U::kInfo}, {T::kString}},
    {"Init_Returns_Impulse", {U::kInfo}, {T::kBoolean}},
    {"GetWave_Exists", {U::kInfo}, {T::kBoolean}},
    {"Use_Init_Output", {U::kInfo}, {T::kBoolean}},
    {"Max_Init_Aggressors", {U::kInfo}, {T::kInteger}},
    {"Ignore_Bits", {U::kInfo}, {T::kInteger}},
    {"Resolve_Exists", {U::kInfo}, {T::kBoolean}},
    {"Model_Name", {U::kInfo, U::kIn}, {T::kString}},
    {"Special_Param_Names", {U::kInfo}, {T::kBoolean}},
    {"Supporting_Files", {U::kInfo}, {T::kString}},
    {"DLL_Path", {U::kIn}, {T::kString}},
    {"DLL_ID", {U::kIn}, {T::kString}},
    {"Modulation", {U::kInfo, U::kIn}, {T::kString}},
    {"Modulation_Levels", {U::kInfo, U::kIn}, {T::kInteger}},
    {"Tx_DCD", {U::kInfo, U::kIn}, {T::kFloat, T::kUi}},
    {"Tx_Rj", {U::kInfo, U::kIn}, {T::kFloat, T::kUi}},
    {"Tx_Dj", {U::kInfo, U::kIn}, {T::kFloat, T::kUi}},
    {"Tx_Sj", {U::kInfo, U::kIn}, {T::kFloat, T::kUi}},
    {"Tx_Sj_Frequency", {U::kInfo, U::kIn}, {T::kFloat}},
    {"Rx_DCD", {U::kInfo, U::kIn}, {T::kFloat, T::kUi}},
    {"Rx_Rj", {U::kInfo, U::kIn}, {T::kFloat, T::kUi}},
    {"Rx_Dj", {U::kInfo, U::kIn}, {T::kFloat, T::kUi}},
    {"Rx_Sj", {U::kInfo, U::kIn}, {T::kFloat, T::kUi}},
    {"Rx_Clock_Recovery_Mean", {U::kInfo, U::kIn, U::kOut, U::kInOut}, {T::kFloat, T::kUi}},
    {"Rx_Clock_Recovery_Rj", {U::kInfo, U::kIn, U::kOut, U::kInOut}, {T::kFloat, T::kUi}},
    {"Rx_Clock_Recovery_Dj", {U::kInfo, U::kIn, U::kOut, U::kInOut}, {T::kFloat, T::kUi}},
    {"Rx_Clock_Recovery_Sj", {U::kInfo, U::kIn, U::kOut, U::kInOut}, {T::kFloat, T::kUi}},
    {"Rx_Clock_Recovery_DCD", {U::kInfo, U::kIn, U::kOut, U::kInOut}, {T::kFloat, T::kUi}},
    {"Rx_Receiver_Sensitivity", {U::kInfo, U::kIn}, {T::kFloat}},
    {"Rx_Noise", {U::kInfo, U::kIn}, {T::kFloat}},
    {"Rx_Use_Clock_Input", {U::kInfo, U::kIn}, {T::kString}},
    {"PAM4_Mapping", {U::kInfo, U::kIn}, {T::kString}},
    {"PAM4_UpperThreshold", {U::kOut, U::kInOut, U::kInfo}, {T::kFloat}},
    {"PAM4_CenterThreshold", {U::kOut, U::kInOut, U::kInfo}, {T::kFloat}},
    {"PAM4_LowerThreshold", {U::kOut, U::kInOut, U::kInfo}, {T::kFloat}},
    {"Repeater_Type", {U::kInfo}, {T::kString}},
    {"Ts4file", {U::kInfo}, {T::kString, T::kTstonefile}},
    {"Tx_V", {U::kInfo}, {T::kFloat}},
    {"Tx_R", {U::kInfo}, {T::kFloat}},
    {"Rx_R", {U::kInfo}, {T::kFloat}},
    {"Tx_Jitter", {U::kInfo, U::kIn, U::kOut}, {T::kFloat, T::kUi}},
    {"Rx_Clock_PDF", {U::kInfo, U::kIn, U::kOut}, {T::kFloat, T::kUi}},
    {"Rx_GaussianNoise", {U::kInfo, U::kIn}, {T::kFloat}},
    {"Rx_UniformNoise", {U::kInfo, U::kIn}, {T::kFloat}},
    {"Component_Name", {U::kIn}, {T::kString}},
    {"Signal_Name", {U::kIn}, {T::kString}},
    {"BCI_Protocol", {U::kInfo}, {T::kString}},
    {"BCI_ID", {U::kIn}, {T::kString}},
    {"BCI_State", {U::kOut, U::kInOut}, {T::kString, T::kInteger}},
    {"BCI_Message_Interval_UI", {U::kInfo}, {T::kInteger}},
    {"BCI_Training_UI", {U::kInfo}, {T::kInteger}},
    {"BCI_Training_Mode", {U::kIn}, {T::kString}},
};

const ReservedRule* Find_Rule(std::string_view name) {
  for (const ReservedRule& r : kReserved) {
    if (name == r.name) return &r;
  }
  return nullptr;
}

template <typename E>
bool One_Of(E e, std::initializer_list<E> list) {
  for (const E x : list) {
    if (x == e) return true;
  }
  return false;
}

// Names of the parameters (branches with a Usage leaf) under a group, depth first.
void Collect_Names(const AmiNode& group, std::vector<const AmiNode*>& out) {
  for (const AmiNode& c : group.children) {
    if (c.Find("Usage") != nullptr) {
      out.push_back(&c);
    } else {
      Collect_Names(c, out);
    }
  }
}

std::string Join(const std::vector<std::string>& items, std::size_t most = 6) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < most; ++i) out.append(i == 0 ? "" : "; ") += items[i];
  if (items.size() > most) out += "; and " + std::to_string(items.size() - most) + " more";
  return out;
}

CheckOutcome Check_Ibs_Executable(const CheckTarget& t) {
  if (t.ibs_path.empty()) return Skip("no .ibs file given (library and .ami file named directly)");
  Check_Step("reading %s", t.ibs_path.c_str());
  const IbsFile ibs = Parse_IbsFile(Slurp(t.ibs_path));
  const IbsExecutable& exe = Find_Executable(ibs, t.model_name, t.platform);
  std::vector<std::string> faults;
  const std::string ver = ibs.ibis_version;
  const bool before_7 = !ver.empty() && std::strtod(ver.c_str(), nullptr) < 7.0;
  if (before_7) {
    for (const std::string& f : {exe.library, exe.ami_file}) {
      if (f.find('/') != std::string::npos || f.find('\\') != std::string::npos)
        faults.push_back("\"" + f + "\" names a folder, which IBIS " + ver + " does not allow");
    }
  }
  if (!std::filesystem::exists(t.ami_path)) faults.push_back(".ami file " + t.ami_path + " not found");
  if (const std::string why = Library_File_Mismatch(t.library_path, exe.platform); !why.empty())
    faults.push_back(why);
  Check_Step("dlopen %s", t.library_path.c_str());
  void* handle = dlopen(t.library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    faults.push_back(std::string("does not load: ") + (why != nullptr ? why : "unknown reason"));
  }
  if (!faults.empty()) return Fail("line " + std::to_string(exe.line) + ": " + Join(faults));
  const LibraryKind kind = Read_Library_Kind(t.library_path);
  return Pass("line " + std::to_string(exe.line) + ": " + exe.platform + " " + exe.library + " loads, a " +
              std::to_string(kind.bits) + "-bit " + (kind.format == LibraryKind::kPe ? "PE" : "ELF") +
              " library for machine " + std::to_string(kind.machine) + " as the line and this build want; " +
              exe.ami_file + " present");
}

CheckOutcome Check_Exports(const CheckTarget& t) {
  Check_Step("dlopen %s", t.library_path.c_str());
  void* handle = dlopen(t.library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Fail(std::string("does not load: ") + (why != nullptr ? why : "unknown reason"));
  }
  std::vector<std::string> faults;
  std::string found;
  bool get_wave = false;
  for (const char* name : {"AMI_Init", "AMI_GetWave", "AMI_Close"}) {
    const bool present = dlsym(handle, name) != nullptr;
    if (present) found.append(found.empty() ? "" : " ") += std::string(name);
    if (std::string_view(name) == "AMI_GetWave") {
      get_wave = present;
    } else if (!present) {
      faults.push_back(std::string("does not export ") + name);
    }
  }
  if (!t.definition) {
    if (!faults.empty()) return Fail(Join(faults));
    return Skip("exports " + found + "; the .ami file does not read, so GetWave_Exists is unknown");
  }
  const bool declared = t.definition->GetWave_Exists();
  if (declared && !get_wave) faults.push_back("GetWave_Exists True but AMI_GetWave is not exported");
  if (!faults.empty()) return Fail(Join(faults));
  // Hosts go by the .ami: an AMI_GetWave it does not declare is never called.
  if (!declared && get_wave)
    return Warn("exports " + found + ", but GetWave_Exists is False: hosts never call its AMI_GetWave");
  return Pass("exports " + found + ", GetWave_Exists " + (declared ? "True" : "False"));
}

CheckOutcome Check_Ami_Parses(const CheckTarget& t) {
  if (!t.definition) return Fail(t.ami_path + ": " + t.definition_error);
  const AmiDefinition& d = *t.definition;
  return Pass("root " + d.root_name + ", " + std::to_string(d.reserved.size()) + " reserved and " +
              std::to_string(d.model.size()) + " model-specific parameters");
}

CheckOutcome Check_Ami_Reserved(const CheckTarget& t) {
  const AmiNode& root = *t.ami_tree;
  std::vector<std::string> faults;
  const AmiNode* reserved = nullptr;
  const AmiNode* model = nullptr;
  for (const AmiNode& c : root.children) {
    if (c.name == "Reserved_Parameters" && reserved == nullptr) reserved = &c;
    if (c.name == "Model_Specific" && model == nullptr) {
      model = &c;
      if (reserved == nullptr) faults.push_back("Model_Specific comes before Reserved_Parameters");
    }
  }
  std::vector<const AmiNode*> params;
  if (reserved != nullptr) Collect_Names(*reserved, params);
  if (params.empty() || params.front()->name != "AMI_Version")
    faults.push_back("AMI_Version is not the first parameter of Reserved_Parameters");
  for (const char* required : {"AMI_Version", "Init_Returns_Impulse", "GetWave_Exists"}) {
    if (t.definition->FindReserved(required) == nullptr)
      faults.push_back(std::string("required ") + required + " missing");
  }
  std::vector<std::string> unknown;
  for (const AmiParamDef& p : t.definition->reserved) {
    const ReservedRule* rule = Find_Rule(p.name);
    if (rule == nullptr) {
      unknown.push_back(p.name);
      continue;
    }
    if (!One_Of(p.usage, rule->usages)) faults.push_back(p.name + " has Usage " + Usage_Name(p.usage));
    if (!One_Of(p.type, rule->types)) faults.push_back(p.name + " has Type " + Type_Name(p.type));
  }
  for (const AmiParamDef& p : t.definition->model) {
    if (Find_Rule(p.name) != nullptr)
      faults.push_back("reserved parameter " + p.name + " under Model_Specific (line " +
                       std::to_string(p.line) + ")");
  }
  if (!faults.empty()) return Fail(Join(faults));
  std::string reason =
      std::to_string(t.definition->reserved.size()) + " reserved parameters in place, Usage and Type right";
  if (!unknown.empty()) reason += " (not known to this checker: " + Join(unknown) + ")";
  return Pass(reason);
}

CheckOutcome Check_Range_Defaults(const CheckTarget& t) {
  std::vector<std::string> faults;
  int ranges = 0;
  auto check = [&](const AmiParamDef& p) {
    const bool range =
        p.format == AmiFormat::kRange || p.format == AmiFormat::kIncrement || p.format == AmiFormat::kSteps;
    if (!range && p.format != AmiFormat::kList) return;
    ++ranges;
    if (range && p.type != AmiType::kString && p.type != AmiType::kBoolean) {
      const double lo = std::strtod(p.format_values[1].text.c_str(), nullptr);
      const double hi = std::strtod(p.format_values[2].text.c_str(), nullptr);
      if (lo > hi)
        faults.push_back(p.name + ": min " + p.format_values[1].text + " above max " +
                         p.format_values[2].text);
      if (const std::string why = Check_Value(p, p.format_values[0].text); !why.empty())
        faults.push_back(p.name + ": typical value " + p.format_values[0].text + " " + why);
    }
    if (p.default_value) {
      if (const std::string why = Check_Value(p, p.default_value->text); !why.empty())
        faults.push_back(p.name + ": Default " + p.default_value->text + " " + why);
    }
  };
  for (const AmiParamDef& p : t.definition->reserved) check(p);
  for (const AmiParamDef& p : t.definition->model) check(p);
  if (!faults.empty()) return Fail(Join(faults));
  if (ranges == 0) return Pass("no Range or List parameters");
  return Pass(std::to_string(ranges) + " Range and List parameters, every default inside");
}

CheckOutcome Check_Out_Defaults(const CheckTarget& t) {
  if (!t.out_defaults.empty()) return Fail("Default on Out parameter " + Join(t.out_defaults));
  int outs = 0;
  for (const std::vector<AmiParamDef>* list : {&t.definition->reserved, &t.definition->model}) {
    for (const AmiParamDef& p : *list) outs += p.usage == AmiUsage::kOut ? 1 : 0;
  }
  return Pass(std::to_string(outs) + " Out parameters, none with a Default");
}

}  // namespace

std::vector<std::string> Drop_Out_Defaults(AmiNode& tree) {
  std::vector<std::string> names;
  const AmiNode* usage = tree.Find("Usage");
  if (usage != nullptr && usage->atoms.size() == 1 && usage->atoms[0].text == "Out") {
    for (auto it = tree.children.begin(); it != tree.children.end();) {
      if (it->name == "Default") {
        it = tree.children.erase(it);
        if (names.empty()) names.push_back(tree.name + " (line " + std::to_string(tree.line) + ")");
      } else {
        ++it;
      }
    }
    return names;
  }
  for (AmiNode& c : tree.children) {
    std::vector<std::string> more = Drop_Out_Defaults(c);
    names.insert(names.end(), more.begin(), more.end());
  }
  return names;
}

std::string Library_File_Mismatch(const std::string& path, const std::string& platform) {
  const std::string why = Library_Mismatch(Read_Library_Kind(path), Parse_Platform(platform));
  return why.empty() ? std::string() : path + " is " + why;
}

std::vector<CheckSpec> File_Checks() {
  return {
      {"ibs_executable", "files", "the .ibs Executable line names a loadable library for the platform",
       kNeedsNothing, Check_Ibs_Executable},
      {"exports", "files", "AMI_Init, AMI_Close, and AMI_GetWave exactly when GetWave_Exists True",
       kNeedsNothing, Check_Exports},
      {"ami_parses", "files", "the .ami file parses", kNeedsNothing, Check_Ami_Parses},
      {"ami_reserved", "files", "reserved parameters in the right places, Usage and Type", kNeedsDefinition,
       Check_Ami_Reserved},
      {"ami_range_defaults", "files", "Range and List defaults inside their ranges", kNeedsDefinition,
       Check_Range_Defaults},
      {"ami_out_defaults", "files", "no Default on an Out parameter", kNeedsDefinition, Check_Out_Defaults},
  };
}

}  // namespace corvane::amisim
