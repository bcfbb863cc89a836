// Number texts that come out the same on every platform the models are built
// for. The C runtimes differ exactly where these routines take over: the
// spelling of non-finite values ("%g" of a negative NaN is "-nan" in one and
// "nan" in another) and the reading of a base prefix without digits ("0x",
// "-0x", "0xg" read as 0 by one strtoll and as no number by another). The
// forms here are those of the C standard (C17 7.21.6.1, 7.22.1.4).
#ifndef CORVANE_BASE_NUMBER_TEXT_H
#define CORVANE_BASE_NUMBER_TEXT_H

#include <cstddef>

namespace corvane {

// A field large enough for every Format_Real text and its terminator: "%g"
// gives at most 6 significant digits, a sign, a point and "e-308" (13
// characters).
inline constexpr std::size_t kRealFieldSize = 32;

// "%g" of a finite value; "inf", "-inf", "nan" and "-nan" (sign from the sign
// bit, payload ignored) otherwise. Writes at most size characters with the
// terminator, like snprintf, and returns the length of the whole text.
int Format_Real(char* out, std::size_t size, double value);

// The integer that strtoll(text, &end, 0) reads: leading white space (" \t\n\v\f\r"),
// an optional sign, then "0x" or "0X" followed by at least one hex digit for
// base 16, else a leading 0 for base 8, else base 10. "0x" without a hex
// digit behind it is the number 0 followed by "x...". A value beyond the
// range of long long saturates at its nearest end. *end (when not null) is
// set behind the last digit read, or to text when there is no number; the
// result is then 0.
long long Scan_Integer_Prefix(const char* text, const char** end);

}  // namespace corvane

#endif  // CORVANE_BASE_NUMBER_TEXT_H
