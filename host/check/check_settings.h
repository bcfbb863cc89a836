// Checks of the Model_Specific In and InOut parameters, one setting at a
// time over the .ami defaults and --set (standard link; 200 bits through
// AMI_GetWave when it exists):
//   settings_in_range      every Range, Increment and Steps parameter at its
//                          min and max, every List and Corner entry: AMI_Init
//                          and AMI_GetWave return 1, AMI_parameters_out is not
//                          null, the returned impulse response and the output
//                          are finite
//   settings_out_of_range  values just outside (Integer min - 1 and max + 1,
//                          other numbers 1 % of the span beyond each end, a
//                          List of numbers one beyond its smallest and largest
//                          entry, a List of strings an unlisted string): no
//                          crash, readable texts; each value is reported as
//                          refused (AMI_Init returned 0), clamped (the results
//                          of the nearest allowed value, bit for bit) or taken
//                          (returns 1 with other results, which must be finite)
#ifndef CORVANE_TOOLS_AMISIM_CHECK_SETTINGS_H
#define CORVANE_TOOLS_AMISIM_CHECK_SETTINGS_H

#include <string>
#include <utility>
#include <vector>

#include "host/check/check_runner.h"

namespace corvane::amisim {

std::vector<CheckSpec> Setting_Checks();

// A value just outside: the nearest allowed value it stands beyond, and the value.
struct OutsideValue {
  std::string nearest;
  std::string value;
};
// The values just outside p's format (none for Value, Boolean and String
// ranges).
std::vector<OutsideValue> Values_Just_Outside(const AmiParamDef& p);

// The allowed values tried in range: min and max, or every entry.
std::vector<std::string> Values_At_Ends(const AmiParamDef& p);

// AMI_parameters_in for each In parameter at each of Values_At_Ends, one at a
// time over the defaults and --set: (label "NAME=VALUE", string).
std::vector<std::pair<std::string, std::string>> End_Settings(const CheckTarget& t);

}  // namespace corvane::amisim

#endif  // CORVANE_TOOLS_AMISIM_CHECK_SETTINGS_H
