// AMI_Init's argument checks with limits of a model of their own (neither
// the transmitter's nor the receiver's, whose texts their own suites hold):
// the samples per bit against a closed form, and one exact line per fault in
// each of the two wordings.
#include "ami/init_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace corvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// n = ceil(ratio - 0.5) for ratio > 0.5, 0 otherwise, max + 1 beyond max.
TEST(SamplesPerBit, RatioRoundedToNearestAnExactHalfDown) {
  struct Case {
    double ratio;
    std::int64_t expected;
  };
  const Case cases[] = {{0.5, 0},  {0.5000001, 1}, {1.0, 1},     {1.5, 1},     {1.5000001, 2},
                        {2.5, 2},  {32.0, 32},     {33.333, 33}, {64.4, 64},   {64.6, 65},
                        {-3.0, 0}, {kNaN, 0},      {1e300, 101}, {100.5, 100}, {100.51, 101}};
  for (const Case& c : cases) EXPECT_EQ(Samples_Per_Bit(c.ratio, 100), c.expected) << c.ratio;
}

struct Outcome {
  int ok;
  int samples_per_bit;
  std::string message;
};

Outcome Check(const InitLimits& limits, long row_size, double sample_interval, double bit_time,
              bool null_impulse = false) {
  const double impulse[1] = {0.0};
  int spb = -1;
  char* message = nullptr;
  const int ok = Check_Init_Arguments(limits, null_impulse ? nullptr : impulse, row_size, sample_interval,
                                      bit_time, &spb, &message);
  Outcome o{ok, spb, message != nullptr ? message : ""};
  std::free(message);
  return o;
}

TEST(InitChecks, RangeWordingNamesTheRangeAndWhoServesIt) {
  const InitLimits limits{100, " (why)", 4, 64, "the model", RealSpelling::kPortable};
  const Outcome fine = Check(limits, 100, 1.0, 4.4);
  EXPECT_EQ(fine.ok, 1);
  EXPECT_EQ(fine.samples_per_bit, 4);
  EXPECT_EQ(fine.message, "");
  EXPECT_EQ(
      Check(limits, 10, 1.0, 3.5).message,
      "**Error** AMI_Init: bit_time / sample_interval = 3.5 gives fewer samples per bit than the 4 to 64 "
      "the model serves.\n");
  EXPECT_EQ(
      Check(limits, 10, 1.0, 65.0).message,
      "**Error** AMI_Init: bit_time / sample_interval = 65 gives more samples per bit than the 4 to 64 the "
      "model serves.\n");
  // Every fault its own line, in the fixed order; a bad interval leaves the
  // ratio unchecked.
  const Outcome all = Check(limits, 101, -kNaN, kNaN, true);
  EXPECT_EQ(all.ok, 0);
  EXPECT_EQ(all.samples_per_bit, -1);
  EXPECT_EQ(all.message,
            "**Error** AMI_Init: row_size 101 exceeds 100 (why).\n"
            "**Error** AMI_Init: impulse_matrix is null with row_size 101.\n"
            "**Error** AMI_Init: sample_interval -nan is not a finite number above 0.\n"
            "**Error** AMI_Init: bit_time nan is not a finite number.\n");
  EXPECT_EQ(Check(limits, -1, 1.0, 8.0).message, "**Error** AMI_Init: row_size -1 is negative.\n");
  EXPECT_EQ(Check(limits, 0, 1.0, 8.0, true).ok, 1);  // no rows: a null matrix is fine
}

TEST(InitChecks, CountWordingNamesTheCountOrTheMaximum) {
  const InitLimits limits{100, "", 1, 64, nullptr, RealSpelling::kRuntime};
  EXPECT_EQ(Check(limits, 10, 1.0, 0.25).message,
            "**Error** AMI_Init: bit_time / sample_interval = 0.25 gives 0 samples per bit.\n");
  EXPECT_EQ(Check(limits, 10, 1.0, 1e6).message,
            "**Error** AMI_Init: bit_time / sample_interval = 1e+06 gives more than 64 samples per bit.\n");
  EXPECT_EQ(Check(limits, 101, 1.0, 8.0).message, "**Error** AMI_Init: row_size 101 exceeds 100.\n");
  EXPECT_EQ(Check(limits, 10, 0.0, 8.0).message,
            "**Error** AMI_Init: sample_interval 0 is not a finite number above 0.\n");
}

}  // namespace
}  // namespace corvane
