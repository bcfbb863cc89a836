// The setting limiters on a branch of their own: each row of a table brings
// its setting to the nearest end of its range (a NaN real to its fallback),
// one warning line each, in the table's order; settings inside their range
// and slots the table does not name stay as they were, without a line.
#include "ami/setting_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace corvane {
namespace {

AmiParam Integer(const char* name, std::int32_t value) {
  AmiParam p{};
  p.name = name;
  p.type = AMI_TYPE_INT;
  p.value.integer = value;
  return p;
}

AmiParam Real(const char* name, double value) {
  AmiParam p{};
  p.name = name;
  p.type = AMI_TYPE_REAL;
  p.value.real = value;
  return p;
}

TEST(SettingLimits, EachRowToTheNearestEndInTheTablesOrder) {
  AmiParam params[5] = {Integer("LOW", -7), Real("HIGH", 2.5),
                        Real("GONE", std::numeric_limits<double>::quiet_NaN()), Integer("FINE", 3),
                        Integer("FREE", 99)};
  // Not in slot order: the lines follow the table.
  const SettingLimit table[] = {
      {1, SettingKind::kReal, 0.0, 1.0, 0.5},
      {0, SettingKind::kInteger, 0, 15, 0},
      {3, SettingKind::kInteger, 0, 15, 0},
      {2, SettingKind::kReal, -1.0, 1.0, 0.25},
  };
  char* message = nullptr;
  Limit_Settings(params, table, 4, &message);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(std::string(message),
            "**Warning** Value 2.5 for HIGH is out of range 0 to 1; using 1.\n"
            "**Warning** Value -7 for LOW is out of range 0 to 15; using 0.\n"
            "**Warning** Value nan for GONE is out of range -1 to 1; using 0.25.\n");
  std::free(message);
  EXPECT_EQ(params[0].value.integer, 0);
  EXPECT_EQ(params[1].value.real, 1.0);
  EXPECT_EQ(params[2].value.real, 0.25);
  EXPECT_EQ(params[3].value.integer, 3);
  EXPECT_EQ(params[4].value.integer, 99);
}

TEST(SettingLimits, InsideTheRangeNothingChangesAndNoMessageIsMade) {
  AmiParam params[2] = {Integer("EDGE", 15), Real("LOW_END", -1.0)};
  const SettingLimit table[] = {{0, SettingKind::kInteger, 0, 15, 0},
                                {1, SettingKind::kReal, -1.0, 1.0, 0.0}};
  char* message = nullptr;
  Limit_Settings(params, table, 2, &message);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(params[0].value.integer, 15);
  EXPECT_EQ(params[1].value.real, -1.0);
}

}  // namespace
}  // namespace corvane
