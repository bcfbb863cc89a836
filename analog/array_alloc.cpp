#include "analog/array_alloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace corvane {

void Fatal_Error(const char* text) {
  std::fputs("Quillmath run-time error...\n", stderr);
  std::fprintf(stderr, "%s\n", text);
  std::fputs("...now exiting to system...\n", stderr);
  std::exit(1);
}

void* Calloc_Or_Fail(std::size_t count, std::size_t size, const char* routine) {
  // calloc checks count * size for overflow itself; a zero-sized request is
  // made one byte so that a valid, freeable block always comes back.
  void* block = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  if (block == nullptr) {
    char text[320];
    std::snprintf(text, sizeof text, "allocation failure in %s()", routine);
    Fatal_Error(text);
  }
  return block;
}

double* dvector(int lo, int hi) {
  // Element count hi - lo + 2, formed in 64 bits so that no range overflows.
  const std::int64_t count = static_cast<std::int64_t>(hi) - lo + 2;
  double* block = count > 0 && static_cast<std::uint64_t>(count) <= SIZE_MAX / sizeof(double)
                      ? static_cast<double*>(std::malloc(static_cast<std::size_t>(count) * sizeof(double)))
                      : nullptr;
  if (block == nullptr) Fatal_Error("allocation failure in dvector()");
  return block + 1 - lo;
}

void Release_dvector(double* v, int lo, int /*hi*/) { std::free(v + lo - 1); }

}  // namespace corvane
