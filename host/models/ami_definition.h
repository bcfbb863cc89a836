// The meaning of an .ami parameter-definition file, as a host reads it:
// the reserved parameters, the model-specific parameters with their formats
// and defaults, the check of a user's value against a parameter's format, and
// the AMI_parameters_in string that a host builds from the values in force.
//
// File layout: (root (Description "...")? (Reserved_Parameters p...)
// (Model_Specific p...)?) where each p is a parameter (a branch holding a
// Usage leaf) or a group of parameters (a branch without Usage). A parameter
// has (Usage In|Out|InOut|Info|Dep), (Type Integer|Float|Boolean|String|UI|Tap|
// Tstonefile), one format (Value v) | (Range typ min max) | (List v...) |
// (Corner typ slow fast) | (Increment typ min max delta) | (Steps typ min max
// delta) | (Table (Labels ...)? (row ...)...) | (Gaussian mean sigma) |
// (Dual-Dirac mean offset sigma) | (DjRj min_dj max_dj sigma), an optional
// (Default v) and an optional (Description "..."), (List_Tip ...). The
// older wrapper (Format Range typ min max) is read the same way. A reserved
// parameter may come without a format when the host supplies its value.
#ifndef CORVANE_HOST_MODELS_AMI_DEFINITION_H
#define CORVANE_HOST_MODELS_AMI_DEFINITION_H

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/models/ami_tree.h"

namespace corvane::amisim {

// kDep: a value the model's AMI_Resolve derives from others (IBIS 7): read
// like Info, never passed nor set by the host.
enum class AmiUsage { kIn, kOut, kInOut, kInfo, kDep };
enum class AmiType { kInteger, kFloat, kBoolean, kString, kUi, kTap, kTstonefile };
// kNone: a reserved parameter declared without a format, whose value the
// host supplies (DLL_Path, DLL_ID, Model_Name, ...).
enum class AmiFormat {
  kValue,
  kRange,
  kList,
  kCorner,
  kIncrement,
  kSteps,
  kTable,
  kGaussian,
  kDualDirac,
  kDjRj,
  kNone
};

struct AmiParamDef {
  std::string name;
  std::vector<std::string> path;  // enclosing group names below Model_Specific (empty at top level)
  AmiUsage usage = AmiUsage::kInfo;
  AmiType type = AmiType::kString;
  AmiFormat format = AmiFormat::kValue;
  std::vector<AmiAtom> format_values;  // the atoms of the format leaf, in order (none for Table)
  // Table: the column names of its (Labels ...) row (empty when none) and
  // its rows of values, in order.
  std::vector<std::string> table_labels;
  std::vector<std::vector<std::string>> table_rows;
  std::optional<AmiAtom> default_value;
  std::string description;
  std::vector<std::string> list_tips;  // one per List entry, or empty
  int line = 0;
};

struct AmiDefinition {
  std::string root_name;
  std::string description;
  std::vector<AmiParamDef> reserved;  // in file order
  std::vector<AmiParamDef> model;     // Model_Specific, in file order, groups flattened

  const AmiParamDef* FindReserved(std::string_view name) const;
  const AmiParamDef* FindModel(std::string_view name) const;

  // Reserved values a host acts on. A missing Boolean counts as False; a
  // missing Ignore_Bits or Max_Init_Aggressors as 0.
  bool Init_Returns_Impulse() const;
  bool GetWave_Exists() const;
  long Ignore_Bits() const;
  long Max_Init_Aggressors() const;  // aggressor columns AMI_Init takes
  std::string AMI_Version() const;
};

// A fault in the definition file that stops a host from using it.
class AmiDefinitionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Interprets a parsed tree; throws AmiDefinitionError when the layout is not
// that of a parameter-definition file (no Reserved_Parameters first, AMI_Version
// not first in it, a parameter without Usage, Type or format, an unknown
// keyword value, Value together with Default, Default on an Out parameter, a
// required reserved parameter missing, a parameter declared twice under the
// same path, a Range, Increment or Steps whose min exceeds its max or whose
// typical value lies outside them). Numbers are decimal only: hexadecimal,
// "inf", "nan" and values beyond a double are not of a numeric Type. Every
// error text is one line; offending text is quoted as a short excerpt.
AmiDefinition Read_AmiDefinition(const AmiNode& tree);

// Parses and interprets the text of an .ami file (AmiSyntaxError or
// AmiDefinitionError on a fault).
AmiDefinition Parse_AmiDefinition(std::string_view text);

// The value a host uses when the user sets none: Default if given, else the
// typical value of the format (Value, the first Range/Corner/Increment/Steps
// entry, the first List entry); an empty atom for a parameter without a
// format or values (Table).
AmiAtom Default_Of(const AmiParamDef& p);

// Checks a user's value against the parameter's type and format. Returns an
// empty string when it is allowed, otherwise the reason, naming the allowed
// values (e.g. "allowed: 0 to 15" or "allowed: one of 0 1 2").
std::string Check_Value(const AmiParamDef& p, std::string_view value);

// The text of a value inside a parameter string: String values quoted,
// everything else as written.
std::string Value_Text(const AmiParamDef& p, const AmiAtom& value);

// Builds AMI_parameters_in as hosts do: "(root (NAME VALUE)...)" with every
// reserved In and InOut parameter that has a value, then every
// Model_Specific In and InOut parameter (groups kept as nested branches,
// without the Reserved_Parameters and Model_Specific branch names), each at
// its override if one is given, else at its default. Overrides are
// (name, value) pairs already checked with Check_Value; supplied are the
// values the host supplies for reserved parameters (DLL_Path, DLL_ID,
// Model_Name, ...), taking the place of their declared ones.
std::string Build_Parameters_In(const AmiDefinition& def,
                                const std::vector<std::pair<std::string, std::string>>& overrides,
                                const std::vector<std::pair<std::string, std::string>>& supplied = {});

const char* Usage_Name(AmiUsage u);
const char* Type_Name(AmiType t);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_MODELS_AMI_DEFINITION_H
