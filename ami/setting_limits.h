// Setting limiters: each brings a setting outside its range to what the
// model can serve and says so in the message, one line each,
//   "**Warning** Value <given> for <name> is out of range <lo> to <hi>; using <used>.\n"
// so that no table or block is indexed or sized out of range. A model lists
// its limits as a table, applied in its order.
#ifndef CORVANE_AMI_SETTING_LIMITS_H
#define CORVANE_AMI_SETTING_LIMITS_H

#include "params/ami_param.h"

namespace corvane {

enum class SettingKind { kInteger, kReal };

// One row of a model's limiter table: the setting's slot in its branch's
// parameter array, its range and, for a real, the value a NaN gives way to.
// An integer's range is lo .. hi taken as whole numbers.
struct SettingLimit {
  int slot;
  SettingKind kind;
  double lo;
  double hi;
  double fallback;  // reals only
};

// An integer outside lo .. hi becomes the nearest end (given and used as %d).
void Limit_Integer_Setting(AmiParam* param, int lo, int hi, char** message);

// A real outside lo .. hi becomes the nearest end, a NaN fallback (given,
// range and used as %g).
void Limit_Real_Setting(AmiParam* param, double lo, double hi, double fallback, char** message);

// Every row of the table, in its order, on params.
void Limit_Settings(AmiParam* params, const SettingLimit* table, int rows, char** message);

}  // namespace corvane

#endif  // CORVANE_AMI_SETTING_LIMITS_H
