#include "params/param_reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "base/number_text.h"
#include "base/text_append.h"
#include "blocks/mode_keywords.h"

namespace corvane {

namespace {

constexpr char kQuote = '"';
constexpr const char kQuoteWarning[] = "**Warning** Ignoring unexpected quote found at ";

bool Is_Separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// White space as formatted input skips it (the "C" locale's isspace set).
bool Is_Scan_Space(char c) { return Is_Separator(c) || c == '\v' || c == '\f'; }

const char* Skip_Scan_Space(const char* text) {
  while (Is_Scan_Space(*text)) ++text;
  return text;
}

bool Is_Hex_Digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower_Ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Number of leading characters of text equal to word, ignoring ASCII case.
std::size_t Match_Caseless(const char* text, const char* word) {
  std::size_t k = 0;
  while (word[k] != '\0' && Lower_Ascii(text[k]) == word[k]) ++k;
  return k;
}

// A real as "%lf" reads it: strtod's forms, with the two cases in which
// formatted input consumes characters it then cannot complete into a number
// (and so fails where strtod would fall back to a shorter number): "0x" not
// followed by a hex digit or '.', and "inf" followed by an unfinished
// "inity". A NaN is read without payload, as formatted input does.
bool Scan_Real(const char* text, double* value) {
  const char* start = Skip_Scan_Space(text);
  const char* body = start;
  const bool negative = *body == '-';
  if (*body == '+' || *body == '-') ++body;
  if (body[0] == '0' && (body[1] == 'x' || body[1] == 'X') && !Is_Hex_Digit(body[2]) && body[2] != '.') {
    return false;
  }
  if (Match_Caseless(body, "inf") == 3) {
    const std::size_t tail = Match_Caseless(body + 3, "inity");
    if (tail > 0 && tail < 5) return false;
  }
  char* end = nullptr;
  double scanned = std::strtod(start, &end);
  if (end == start) return false;
  if (std::isnan(scanned)) {
    scanned = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
  }
  *value = scanned;
  return true;
}

// An integer as "%i" reads it (sign, base from the prefix), accepted only
// within lo .. hi: text beyond the width's range is a failed conversion.
// Scan_Integer_Prefix saturates out-of-range text at the limits of long long,
// which lie outside every width used here. It reads "0x" without hex digits
// as 0 on every platform, where C runtimes disagree.
bool Scan_Integer(const char* text, long long lo, long long hi, long long* value) {
  const char* start = Skip_Scan_Space(text);
  const char* end = nullptr;
  const long long scanned = Scan_Integer_Prefix(start, &end);
  if (end == start || scanned < lo || scanned > hi) return false;
  *value = scanned;
  return true;
}

// An integer of the width of T (std::int32_t or std::int16_t), as Scan_Integer reads it.
template <typename T>
bool Scan_Int(const char* text, T* value) {
  long long scanned = 0;
  if (!Scan_Integer(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &scanned))
    return false;
  *value = static_cast<T>(scanned);
  return true;
}

// One scanned list element, held as the bytes of its width.
struct ListElement {
  unsigned char bytes[sizeof(double)];
  std::size_t width;
};

// Scans a value of type T with scan and holds its bytes in *element.
template <typename T>
bool Scan_Held(const char* text, bool (*scan)(const char*, T*), ListElement* element) {
  T v = 0;
  if (!scan(text, &v)) return false;
  std::memcpy(element->bytes, &v, sizeof v);
  element->width = sizeof v;
  return true;
}

bool Scan_List_Element(const char* text, std::int32_t code, ListElement* element) {
  switch (code) {
    case AMI_TYPE_REAL_LIST:
      return Scan_Held<double>(text, Scan_Real, element);
    case AMI_TYPE_LONG_LIST:
    case AMI_TYPE_INT_LIST:
      return Scan_Held<std::int32_t>(text, Scan_Int<std::int32_t>, element);
    case AMI_TYPE_SHORT_LIST:
      return Scan_Held<std::int16_t>(text, Scan_Int<std::int16_t>, element);
    default:
      return false;
  }
}

void Store_List_Element(AmiParamList* list, const ListElement& element) {
  std::memcpy(
      static_cast<unsigned char*>(list->elements) + static_cast<std::size_t>(list->count) * element.width,
      element.bytes, element.width);
  ++list->count;
}

// Capacity of every list that one Read_AmiParamBranch call appends to, so
// that a list grows geometrically within the call (linear time for long
// lists) and is trimmed to exactly count elements when the call ends.
class ListGrowth {
 public:
  ListGrowth() = default;
  ListGrowth(const ListGrowth&) = delete;
  ListGrowth& operator=(const ListGrowth&) = delete;
  ~ListGrowth() { Trim(); }

  int Append(const char* text, std::int32_t code, AmiParamList* list) {
    ListElement element{};
    if (list == nullptr || !Scan_List_Element(text, code, &element)) return 0;
    if (list->count < 0 || list->count == std::numeric_limits<std::int32_t>::max()) return 0;
    auto [entry, fresh] = capacity_.try_emplace(list, Entry{list->count, element.width});
    (void)fresh;
    std::int32_t& capacity = entry->second.capacity;
    if (list->count == capacity) {
      const std::int32_t limit = std::numeric_limits<std::int32_t>::max();
      const std::int32_t grown = capacity < 4 ? 4 : (capacity > limit / 2 ? limit : 2 * capacity);
      void* block = std::realloc(list->elements, static_cast<std::size_t>(grown) * element.width);
      if (block == nullptr) return 0;
      list->elements = block;
      capacity = grown;
    }
    Store_List_Element(list, element);
    return 1;
  }

 private:
  struct Entry {
    std::int32_t capacity;
    std::size_t width;
  };

  void Trim() {
    for (auto& [list, entry] : capacity_) {
      if (entry.capacity <= list->count || list->count <= 0) continue;
      void* block = std::realloc(list->elements, static_cast<std::size_t>(list->count) * entry.width);
      if (block != nullptr) list->elements = block;
    }
  }

  std::unordered_map<AmiParamList*, Entry> capacity_;
};

// Converts the token by the declaration's type code; returns the number of
// values stored (0 or 1).
int Convert_Value(AmiParam* decl, const AmiToken& token, ListGrowth* growth) {
  switch (decl->type) {
    case AMI_TYPE_REAL: {
      double v = 0.0;
      if (!Scan_Real(token.start, &v)) return 0;
      decl->value.real = v;
      return 1;
    }
    case AMI_TYPE_LONG: {
      std::int32_t v = 0;
      if (!Scan_Int(token.start, &v)) return 0;
      decl->value.long_int = v;
      return 1;
    }
    case AMI_TYPE_INT: {
      std::int32_t v = 0;
      if (!Scan_Int(token.start, &v)) return 0;
      decl->value.integer = v;
      return 1;
    }
    case AMI_TYPE_SHORT: {
      std::int16_t v = 0;
      if (!Scan_Int(token.start, &v)) return 0;
      decl->value.short_int = v;
      return 1;
    }
    case AMI_TYPE_CHAR:
      decl->value.character = token.start[0];
      return 1;
    case AMI_TYPE_REAL_LIST:
    case AMI_TYPE_LONG_LIST:
    case AMI_TYPE_INT_LIST:
    case AMI_TYPE_SHORT_LIST:
      return growth->Append(token.start, decl->type, decl->value.list);
    case AMI_TYPE_STRING: {
      char* copy = static_cast<char*>(std::malloc(token.length + 1));
      if (copy == nullptr) return 0;
      std::memcpy(copy, token.start, token.length);
      copy[token.length] = '\0';
      std::free(decl->value.string);
      decl->value.string = copy;
      return 1;
    }
    default:  // a branch takes no value; codes outside 0 .. 10 convert nothing
      return 0;
  }
}

// First declaration of the level whose name begins with the token.
AmiParam* Find_Declaration(const AmiParamBranch& level, const AmiToken& token) {
  if (level.params == nullptr) return nullptr;
  for (std::int32_t i = 0; i < level.count; ++i) {
    AmiParam* param = &level.params[i];
    // strncmp stops at the end of a shorter name, whose NUL then differs
    // from the token's (non-NUL) character: a token never matches a name
    // shorter than itself.
    if (param->name != nullptr && std::strncmp(param->name, token.start, token.length) == 0) {
      return param;
    }
  }
  return nullptr;
}

void Append_Named_Warning(std::string* messages, const char* lead, const char* name, const char* tail) {
  messages->append(lead);
  messages->append(name != nullptr ? name : "");
  messages->append(tail);
}

// Moves the warning buffer's text, if any, into the message with "\n" after
// it (the empty line that follows each structural warning).
void Flush_Warning(char* buffer, std::string* messages) {
  if (buffer[0] == '\0') return;
  messages->append(buffer);
  messages->push_back('\n');
  buffer[0] = '\0';
}

void Put_Quote_Warning(const char* quote, char* buffer, int capacity) {
  if (capacity <= 0) return;
  // The line is at least as long as the rest of the input; only a rest
  // shorter than the capacity can land, so the scan stops there.
  const std::size_t limit = static_cast<std::size_t>(capacity);
  const std::size_t rest = ::strnlen(quote, limit);
  if (rest >= limit) return;
  std::string line(kQuoteWarning);
  line.append(quote, rest);
  line.push_back('\n');
  Append_Bounded(buffer, capacity, line.c_str());
}

void Grow_Or_Start_Token(const char* position, int char_class, AmiToken* token) {
  if (char_class == AMI_CLASS_TEXT && !token->after_quote) {
    ++token->length;
  } else {
    token->start = position;
    token->length = 1;
    token->after_quote = false;
  }
}

}  // namespace

int Tokenize_Char(const char* position, int char_class, int state, AmiToken* token, bool* in_quote,
                  bool* token_complete, char* buffer, int capacity) {
  const char c = *position;
  if (*in_quote) {
    if (c == kQuote) {
      *in_quote = false;
      *token_complete = true;
      token->after_quote = true;
      return char_class;
    }
    Grow_Or_Start_Token(position, char_class, token);
    *token_complete = false;
    return AMI_CLASS_TEXT;
  }
  if (Is_Separator(c)) {
    *token_complete = false;
    return AMI_CLASS_SPACE;
  }
  if (c == kQuote) {
    if (char_class == AMI_CLASS_SPACE && (state == AMI_STATE_VALUE || state == AMI_STATE_READ)) {
      *in_quote = true;
    } else {
      Put_Quote_Warning(position, buffer, capacity);
    }
    token->after_quote = true;
    *token_complete = false;
    return char_class;
  }
  if (c == '(') {
    *token_complete = true;
    return AMI_CLASS_OPEN;
  }
  if (c == ')') {
    *token_complete = true;
    return AMI_CLASS_CLOSE;
  }
  Grow_Or_Start_Token(position, char_class, token);
  const char next = position[1];
  bool complete = next == '\0' || Is_Separator(next) || next == kQuote || next == '(' || next == ')';
  // "Format" in the name position is never delivered: the next word is the name.
  if (complete && state == AMI_STATE_NAME && token->length == 6 &&
      std::memcmp(token->start, "Format", 6) == 0) {
    complete = false;
  }
  *token_complete = complete;
  return AMI_CLASS_TEXT;
}

int Step_Grammar(int char_class, int state, bool token_complete, int* depth, char* buffer, int capacity) {
  if (!token_complete) return state;
  switch (state) {
    case AMI_STATE_BETWEEN:
      if (char_class == AMI_CLASS_OPEN) return AMI_STATE_NAME;
      if (char_class == AMI_CLASS_TEXT) {
        Append_Bounded(buffer, capacity,
                       "**Warning** Text encountered in parameter string when '(' or ')' was "
                       "expected.\n");
      } else if (char_class == AMI_CLASS_CLOSE) {
        if (*depth > 0) {
          --*depth;
        } else {
          Append_Bounded(buffer, capacity, "**Warning** Too many close parens in parameter string.\n");
        }
      }
      return AMI_STATE_BETWEEN;
    case AMI_STATE_NAME:
      if (char_class == AMI_CLASS_OPEN) {
        Append_Bounded(buffer, capacity,
                       "**Warning** '(' encountered in parameter string when text was "
                       "expected.\n");
      } else if (char_class == AMI_CLASS_TEXT) {
        return AMI_STATE_VALUE;
      } else if (char_class == AMI_CLASS_CLOSE) {
        Append_Bounded(buffer, capacity,
                       "**Warning** ')' encountered in parameter string when text was "
                       "expected.\n");
      }
      return AMI_STATE_NAME;
    case AMI_STATE_VALUE:
      if (char_class == AMI_CLASS_OPEN) {
        if (*depth < kAmiMaxDepth) {
          ++*depth;
        } else {
          Append_Bounded(buffer, capacity, "**Warning** Parameter string nested too deeply.\n");
        }
        return AMI_STATE_NAME;
      }
      if (char_class == AMI_CLASS_TEXT) return AMI_STATE_READ;
      if (char_class == AMI_CLASS_CLOSE) {
        Append_Bounded(buffer, capacity,
                       "**Warning** ')' encountered in parameter string when '(' or text was "
                       "expected.\n");
      }
      return AMI_STATE_VALUE;
    case AMI_STATE_READ:
      if (char_class == AMI_CLASS_OPEN) {
        Append_Bounded(buffer, capacity,
                       "**Warning** '(' encountered in parameter string when ')' was "
                       "expected.\n");
      } else if (char_class == AMI_CLASS_CLOSE) {
        return AMI_STATE_BETWEEN;
      }
      return AMI_STATE_READ;
    default:
      return state;
  }
}

int Append_AmiParamList(const char* text, std::int32_t code, AmiParamList* list) {
  ListElement element{};
  if (list == nullptr || text == nullptr || !Scan_List_Element(text, code, &element)) return 0;
  if (list->count < 0 || list->count == std::numeric_limits<std::int32_t>::max()) return 0;
  const std::size_t old_bytes = static_cast<std::size_t>(list->count) * element.width;
  void* block = std::malloc(old_bytes + element.width);
  if (block == nullptr) return 0;
  if (list->count > 0) std::memcpy(block, list->elements, old_bytes);
  std::free(list->elements);
  list->elements = block;
  Store_List_Element(list, element);
  return 1;
}

int Read_AmiParamBranch(const char* text, AmiParamBranch root, char** message) {
  if (message != nullptr) *message = nullptr;
  if (text == nullptr) return 0;

  // Level 0: the pseudo-branch holding the root as its one declaration.
  AmiParam mother{root.name, AMI_TYPE_BRANCH, {}};
  mother.value.branch = &root;
  const AmiParamBranch not_mine{"NotMine", 0, nullptr};
  AmiParamBranch levels[kAmiMaxDepth + 1] = {};
  levels[0] = AmiParamBranch{"MotherEarth", 1, &mother};

  int char_class = AMI_CLASS_SPACE;
  int state = AMI_STATE_BETWEEN;
  AmiToken token{text, 0, false};
  bool in_quote = false;
  bool token_complete = false;
  int depth = 0;
  AmiParam* current = nullptr;
  int converted = 0;
  char buffer[kAmiWarningCapacity + 1] = {};
  std::string messages;
  ListGrowth growth;

  for (const char* position = text; *position != '\0'; ++position) {
    char_class = Tokenize_Char(position, char_class, state, &token, &in_quote, &token_complete, buffer,
                               kAmiWarningCapacity);
    Flush_Warning(buffer, &messages);

    if (token_complete && char_class == AMI_CLASS_TEXT) {
      if (state == AMI_STATE_NAME) {
        current = Find_Declaration(levels[depth], token);
      } else if (state == AMI_STATE_VALUE && current != nullptr) {
        const int result = Convert_Value(current, token, &growth);
        converted += result;
        if (result == 0) {
          Append_Named_Warning(&messages, "**Warning** Could not convert value for ", current->name, ".\n");
        }
      } else if (state == AMI_STATE_READ && current != nullptr) {
        if (current->type >= AMI_TYPE_REAL_LIST && current->type <= AMI_TYPE_SHORT_LIST) {
          const int result = growth.Append(token.start, current->type, current->value.list);
          converted += result;
          if (result == 0) {
            Append_Named_Warning(&messages, "**Warning** Could not convert value for ", current->name, ".\n");
          }
        } else {
          Append_Named_Warning(&messages, "**Warning** Extra white space and text encountered in value for ",
                               current->name, ".\n");
          Append_Named_Warning(&messages, "**Warning** Could not convert value for ", current->name, ".\n");
        }
      }
    }

    if (token_complete && char_class == AMI_CLASS_OPEN && state == AMI_STATE_VALUE && depth < kAmiMaxDepth) {
      if (current != nullptr && current->type == AMI_TYPE_BRANCH && current->value.branch != nullptr) {
        levels[depth + 1] = *current->value.branch;
      } else {
        levels[depth + 1] = not_mine;
      }
      if (current != nullptr && current->type != AMI_TYPE_BRANCH) {
        Append_Named_Warning(&messages, "**Warning** '(' encountered in parameter string when value for ",
                             current->name, " was expected.\n");
      }
    }

    state = Step_Grammar(char_class, state, token_complete, &depth, buffer, kAmiWarningCapacity);
    Flush_Warning(buffer, &messages);
  }

  if (message != nullptr && !messages.empty()) *message = Append_String(nullptr, messages.c_str());
  return converted;
}

}  // namespace corvane
