#include "ami/setting_limits.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "ami/model_message.h"

namespace corvane {

void Limit_Integer_Setting(AmiParam* param, int lo, int hi, char** message) {
  const std::int32_t given = param->value.integer;
  if (given >= lo && given <= hi) return;
  const std::int32_t used = given < lo ? lo : hi;
  param->value.integer = used;
  char line[200];
  std::snprintf(line, sizeof line, "**Warning** Value %d for %s is out of range %d to %d; using %d.\n",
                static_cast<int>(given), param->name, lo, hi, static_cast<int>(used));
  Append_Message(message, line);
}

void Limit_Real_Setting(AmiParam* param, double lo, double hi, double fallback, char** message) {
  const double given = param->value.real;
  if (given >= lo && given <= hi) return;
  const double used = std::isnan(given) ? fallback : (given < lo ? lo : hi);
  param->value.real = used;
  char line[200];
  std::snprintf(line, sizeof line, "**Warning** Value %g for %s is out of range %g to %g; using %g.\n", given,
                param->name, lo, hi, used);
  Append_Message(message, line);
}

void Limit_Settings(AmiParam* params, const SettingLimit* table, int rows, char** message) {
  for (int i = 0; i < rows; ++i) {
    const SettingLimit& row = table[i];
    if (row.kind == SettingKind::kInteger) {
      Limit_Integer_Setting(&params[row.slot], static_cast<int>(row.lo), static_cast<int>(row.hi), message);
    } else {
      Limit_Real_Setting(&params[row.slot], row.lo, row.hi, row.fallback, message);
    }
  }
}

}  // namespace corvane
