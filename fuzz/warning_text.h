// The form of a message string that the parameter-string reader hands back,
// checked independently of the reader: a sequence of warning lines, each
// "**Warning** ...\n" with no line feed inside, where a structural warning is
// followed by an empty line, and where the quote warning quotes the rest of
// the input from an ignored quote character on (which may hold line feeds)
// and is followed by an empty line.
#ifndef CORVANE_FUZZ_WARNING_TEXT_H
#define CORVANE_FUZZ_WARNING_TEXT_H

#include <cstddef>
#include <cstring>

namespace corvane::fuzz {

inline constexpr char kQuoteWarning[] = "**Warning** Ignoring unexpected quote found at ";

// Whether message (null or a heap text) has the form above for this input.
inline bool Is_Warning_Text(const char* message, const char* input) {
  if (message == nullptr) return true;
  if (*message == '\0') return false;  // no warning gives null, not ""
  const std::size_t input_length = std::strlen(input);
  const std::size_t prefix_length = sizeof kQuoteWarning - 1;
  const char* at = message;
  while (*at != '\0') {
    if (std::strncmp(at, kQuoteWarning, prefix_length) == 0) {
      // The quoted rest must be a suffix of the input that starts at a quote.
      const char* rest = at + prefix_length;
      bool matched = false;
      for (std::size_t q = 0; q < input_length && !matched; ++q) {
        const std::size_t length = input_length - q;
        if (input[q] == '"' && std::strncmp(rest, input + q, length) == 0 &&
            std::strncmp(rest + length, "\n\n", 2) == 0) {
          at = rest + length + 2;
          matched = true;
        }
      }
      if (!matched) return false;
      continue;
    }
    if (std::strncmp(at, "**Warning** ", 12) != 0) return false;
    const char* end = std::strchr(at, '\n');
    if (end == nullptr) return false;
    at = end + 1;
    if (*at == '\n') ++at;  // the empty line after a structural warning
  }
  return true;
}

}  // namespace corvane::fuzz

#endif  // CORVANE_FUZZ_WARNING_TEXT_H
