// The lines of a model's message, and the forms every message line takes:
// "**Warning** ...\n", "**Error** ...\n", or the reader's empty line after a
// structural warning.
#ifndef CORVANE_TESTS_COMMON_MESSAGE_LINES_H
#define CORVANE_TESTS_COMMON_MESSAGE_LINES_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::testing_util {

// The lines of a message, each with its line feed; a final piece without one
// is returned as it is, so that a test can see it.
inline std::vector<std::string> Message_Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

// Every line ends with a line feed and is empty or starts with one of the
// two prefixes (the second may be null).
inline ::testing::AssertionResult Lines_Start_With(const std::string& message, const char* first,
                                                   const char* second) {
  for (const std::string& line : Message_Lines(message)) {
    if (line.back() != '\n') return ::testing::AssertionFailure() << "line without line feed: " << line;
    if (line != "\n" && line.rfind(first, 0) != 0 && (second == nullptr || line.rfind(second, 0) != 0))
      return ::testing::AssertionFailure() << "line: " << line;
  }
  return ::testing::AssertionSuccess();
}

// Every line is a warning line or empty.
inline ::testing::AssertionResult All_Warning_Lines(const std::string& message) {
  return Lines_Start_With(message, "**Warning** ", nullptr);
}

// Every line is a warning or error line, or empty.
inline ::testing::AssertionResult All_Message_Lines(const std::string& message) {
  return Lines_Start_With(message, "**Warning** ", "**Error** ");
}

}  // namespace corvane::testing_util

#endif  // CORVANE_TESTS_COMMON_MESSAGE_LINES_H
