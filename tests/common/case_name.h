// Names for the cases of parameterised tests, so that a test's name says
// which row of its table it runs ("Strings/TxReadTest.Reads/3_PVT_2x")
// instead of the raw bytes of its parameter.
#ifndef CORVANE_TESTS_COMMON_CASE_NAME_H
#define CORVANE_TESTS_COMMON_CASE_NAME_H

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane::testing_util {

// A text without letters or digits spelled out character by character
// ("open_quote_close" for `("")`, "empty" for no text at all).
inline std::string Symbols_Name(std::string_view text) {
  if (text.empty()) return "empty";
  std::string name;
  for (const char c : text) {
    if (!name.empty()) name += '_';
    switch (c) {
      case '(':
        name += "open";
        break;
      case ')':
        name += "close";
        break;
      case '"':
        name += "quote";
        break;
      case ' ':
        name += "space";
        break;
      case '\t':
        name += "tab";
        break;
      case '\n':
        name += "newline";
        break;
      case '\r':
        name += "return";
        break;
      case '+':
        name += "plus";
        break;
      case '-':
        name += "minus";
        break;
      case '.':
        name += "dot";
        break;
      default: {
        static const char kHex[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(c);
        name += 'x';
        name += kHex[byte >> 4];
        name += kHex[byte & 15];
      }
    }
    if (name.size() > 40) break;
  }
  return name;
}

// A test-name fragment from a case's row index and a text describing it:
// letters and digits kept, a '-' before a digit or "inf" spelled "neg", a
// '.' between digits spelled 'p', every other run of characters one '_', at
// most 40 characters of text; a text of symbols alone spelled out by
// Symbols_Name. The index leads, so that two rows whose texts agree up to the
// cut still get names of their own.
inline std::string Case_Name(std::size_t index, std::string_view text) {
  std::string name = std::to_string(index);
  const auto digit = [&](std::size_t i) {
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
  };
  const std::size_t limit = name.size() + 41;
  bool gap = true;  // a '_' is due before the next letter or digit
  for (std::size_t i = 0; i < text.size() && name.size() < limit; ++i) {
    const char c = text[i];
    std::string piece;
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      piece = std::string(1, c);
    } else if (c == '-' && (digit(i + 1) || text.substr(i + 1, 3) == "inf")) {
      piece = "neg";
    } else if (c == '.' && i > 0 && digit(i - 1) && digit(i + 1)) {
      name += 'p';
      continue;
    } else {
      gap = true;
      continue;
    }
    if (gap) name += '_';
    gap = false;
    name += piece;
  }
  if (name.size() > limit) name.resize(limit);
  if (gap && name.find('_') == std::string::npos) name += '_' + Symbols_Name(text);
  return name;
}

// Numbers as %g texts joined by '_', for rows that are only numbers.
inline std::string Numbers_Text(std::initializer_list<double> values) {
  std::string text;
  for (const double v : values) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    if (!text.empty()) text += '_';
    text += buffer;
  }
  return text;
}

}  // namespace corvane::testing_util

#endif  // CORVANE_TESTS_COMMON_CASE_NAME_H
