#include "ami/init_checks.h"

#include <cmath>
#include <cstdio>

#include "ami/model_message.h"
#include "base/number_text.h"

namespace corvane {

namespace {

void Spell_Real(char* out, std::size_t size, double value, RealSpelling spelling) {
  if (spelling == RealSpelling::kPortable) {
    Format_Real(out, size, value);
  } else {
    std::snprintf(out, size, "%g", value);
  }
}

}  // namespace

std::int64_t Samples_Per_Bit(double ratio, long max_samples_per_bit) {
  // Counting n up from 0 while ratio - 0.5 > n stops at the smallest integer
  // n >= ratio - 0.5, which is ceil(ratio - 0.5) for a positive value.
  const double threshold = ratio - 0.5;
  if (!(threshold > 0.0)) return 0;
  if (!(threshold <= static_cast<double>(max_samples_per_bit))) return max_samples_per_bit + 1;
  return static_cast<std::int64_t>(std::ceil(threshold));
}

int Check_Init_Arguments(const InitLimits& limits, const double* impulse_matrix, long row_size,
                         double sample_interval, double bit_time, int* samples_per_bit, char** message) {
  char line[256];
  int ok = 1;
  const auto refuse = [&](const char* text) {
    Append_Message(message, text);
    ok = 0;
  };
  if (row_size < 0) {
    std::snprintf(line, sizeof line, "**Error** AMI_Init: row_size %ld is negative.\n", row_size);
    refuse(line);
  } else if (row_size > limits.max_row_size) {
    std::snprintf(line, sizeof line, "**Error** AMI_Init: row_size %ld exceeds %ld%s.\n", row_size,
                  limits.max_row_size, limits.row_size_reason);
    refuse(line);
  }
  if (impulse_matrix == nullptr && row_size > 0) {
    std::snprintf(line, sizeof line, "**Error** AMI_Init: impulse_matrix is null with row_size %ld.\n",
                  row_size);
    refuse(line);
  }
  char number[kRealFieldSize];
  const bool interval_ok = std::isfinite(sample_interval) && sample_interval > 0.0;
  if (!interval_ok) {
    Spell_Real(number, sizeof number, sample_interval, limits.reals);
    std::snprintf(line, sizeof line,
                  "**Error** AMI_Init: sample_interval %s is not a finite number above 0.\n", number);
    refuse(line);
  }
  const bool bit_time_ok = std::isfinite(bit_time);
  if (!bit_time_ok) {
    Spell_Real(number, sizeof number, bit_time, limits.reals);
    std::snprintf(line, sizeof line, "**Error** AMI_Init: bit_time %s is not a finite number.\n", number);
    refuse(line);
  }
  if (interval_ok && bit_time_ok) {
    const double ratio = bit_time / sample_interval;
    const std::int64_t n = Samples_Per_Bit(ratio, limits.max_samples_per_bit);
    Spell_Real(number, sizeof number, ratio, limits.reals);
    const bool too_few = n < limits.min_samples_per_bit;
    const bool too_many = n > limits.max_samples_per_bit;
    if ((too_few || too_many) && limits.served_by != nullptr) {
      std::snprintf(line, sizeof line,
                    "**Error** AMI_Init: bit_time / sample_interval = %s gives %s samples per bit than the "
                    "%ld to %ld %s serves.\n",
                    number, too_few ? "fewer" : "more", limits.min_samples_per_bit,
                    limits.max_samples_per_bit, limits.served_by);
      refuse(line);
    } else if (too_few) {
      std::snprintf(line, sizeof line,
                    "**Error** AMI_Init: bit_time / sample_interval = %s gives %lld samples per bit.\n",
                    number, static_cast<long long>(n));
      refuse(line);
    } else if (too_many) {
      std::snprintf(
          line, sizeof line,
          "**Error** AMI_Init: bit_time / sample_interval = %s gives more than %ld samples per bit.\n",
          number, limits.max_samples_per_bit);
      refuse(line);
    } else {
      *samples_per_bit = static_cast<int>(n);
    }
  }
  return ok;
}

}  // namespace corvane
