#include "base/text_append.h"

#include <cstdlib>
#include <cstring>

namespace corvane {

void Append_Bounded(char* buffer, int capacity, const char* piece) {
  if (buffer == nullptr || capacity <= 0 || piece == nullptr) return;
  // The text already there is searched only within the capacity, so a buffer
  // that was handed in unterminated is never read past its end.
  const std::size_t limit = static_cast<std::size_t>(capacity);
  const std::size_t used = ::strnlen(buffer, limit);
  const std::size_t add = std::strlen(piece);
  if (used >= limit || add >= limit - used) return;
  // memmove: the piece may be (part of) the buffer's own text.
  std::memmove(buffer + used, piece, add + 1);
}

char* Append_String(char* text, const char* addition) {
  if (addition == nullptr) return text;
  const std::size_t added = std::strlen(addition);
  const std::size_t held = text != nullptr ? std::strlen(text) : 0;
  char* joined = static_cast<char*>(std::malloc(held + added + 1));
  if (joined == nullptr) return text;  // heap exhausted: the text stays as it was
  if (held > 0) std::memcpy(joined, text, held);
  std::memcpy(joined + held, addition, added + 1);
  std::free(text);
  return joined;
}

}  // namespace corvane
