#include "blocks/mode_keywords.h"

#include <cstring>

#include "base/text_append.h"

namespace corvane {

namespace {

constexpr const char* kDefaultingTail = " not recognized. Defaulting to \"off\".\n";

struct Keyword {
  const char* text;
  int mode;
};

constexpr Keyword kControlModes[] = {{"off", 0}, {"fixed", 1}, {"auto", 2}, {"adapt", 3}};
constexpr Keyword kOptimizationModes[] = {{"off", 0}, {"on", 1}};

template <std::size_t N>
int Parse_Mode(const Keyword (&table)[N], const char* lead_in, const char* keyword, char* buffer,
               int capacity) {
  const char* text = keyword != nullptr ? keyword : "";
  for (const Keyword& entry : table) {
    if (std::strcmp(text, entry.text) == 0) return entry.mode;
  }
  Append_Bounded(buffer, capacity, lead_in);
  Append_Bounded(buffer, capacity, text);
  Append_Bounded(buffer, capacity, kDefaultingTail);
  return 0;
}

}  // namespace

int Parse_Control_Mode(const char* keyword, char* buffer, int capacity) {
  return Parse_Mode(kControlModes, "**Warning** Control mode ", keyword, buffer, capacity);
}

int Parse_Optimization_Mode(const char* keyword, char* buffer, int capacity) {
  return Parse_Mode(kOptimizationModes, "**Warning** Optimization mode ", keyword, buffer, capacity);
}

}  // namespace corvane
