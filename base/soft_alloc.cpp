#include "base/soft_alloc.h"

#include <cstdio>
#include <cstdlib>

namespace corvane {

void Note_Shortfall(AllocShortfall* shortfall, const char* what, std::uint64_t count, std::uint64_t size) {
  if (shortfall == nullptr) return;
  shortfall->what = what;
  shortfall->bytes = size != 0 && count > UINT64_MAX / size ? UINT64_MAX : count * size;
}

void* Try_Calloc(std::size_t count, std::size_t size, const char* what, AllocShortfall* shortfall) {
  // calloc checks count * size for overflow itself; a zero-sized request is
  // made one byte so that a valid, freeable block always comes back.
  void* block = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  if (block == nullptr) Note_Shortfall(shortfall, what, count, size);
  return block;
}

char* Format_Shortfall(char* buffer, std::size_t capacity, const char* routine, AllocShortfall shortfall) {
  if (capacity == 0) return buffer;
  const char* what = shortfall.what != nullptr ? shortfall.what : "its storage";
  if (shortfall.bytes == UINT64_MAX) {
    std::snprintf(buffer, capacity, "**Error** %s: no storage for %s (more bytes than an address holds).\n",
                  routine, what);
  } else {
    std::snprintf(buffer, capacity, "**Error** %s: no storage for %s (%llu bytes).\n", routine, what,
                  static_cast<unsigned long long>(shortfall.bytes));
  }
  return buffer;
}

}  // namespace corvane
