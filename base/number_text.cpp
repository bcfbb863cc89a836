#include "base/number_text.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace corvane {

namespace {

bool Is_Scan_Space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Value of c as a digit of any base up to 16, or 16 when it is none.
unsigned Digit_Value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 16;
}

}  // namespace

int Format_Real(char* out, std::size_t size, double value) {
  if (std::isfinite(value)) return std::snprintf(out, size, "%g", value);
  const bool negative = std::signbit(value);
  const char* text = std::isnan(value) ? (negative ? "-nan" : "nan") : (negative ? "-inf" : "inf");
  return std::snprintf(out, size, "%s", text);
}

long long Scan_Integer_Prefix(const char* text, const char** end) {
  const char* p = text;
  while (Is_Scan_Space(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && Digit_Value(p[2]) < 16) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  if (Digit_Value(*p) >= base) {
    if (end != nullptr) *end = text;
    return 0;
  }
  // The magnitude, held at most one past LLONG_MAX (the magnitude of
  // LLONG_MIN), which every further digit keeps saturated.
  constexpr unsigned long long kLimit =
      static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1u;
  unsigned long long magnitude = 0;
  for (unsigned d; (d = Digit_Value(*p)) < base; ++p) {
    magnitude = magnitude > (kLimit - d) / base ? kLimit : magnitude * base + d;
  }
  if (end != nullptr) *end = p;
  if (negative) {
    return magnitude == kLimit ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
  }
  return magnitude >= kLimit ? std::numeric_limits<long long>::max() : static_cast<long long>(magnitude);
}

}  // namespace corvane
