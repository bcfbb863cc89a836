// Counting allocator: the binary's malloc, calloc and realloc forward to the
// C library's allocator entry points and count each block they hand out.
// free is left to the C library. Linked into the benchmark executable only,
// never into the model.
#include "bench/counting_allocator.h"

#include <atomic>
#include <cstddef>

extern "C" {
// The C library's own allocator, under the names it exports for wrappers.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace corvane {
namespace {

// The one process-wide counter the instrument needs; the model has none.
std::atomic<long long> allocation_count{0};

void* Counted(void* block) {
  if (block != nullptr) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
  }
  return block;
}

}  // namespace

long long Heap_Allocation_Count() { return allocation_count.load(std::memory_order_relaxed); }

}  // namespace corvane

extern "C" void* malloc(std::size_t size) noexcept { return corvane::Counted(__libc_malloc(size)); }

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
  return corvane::Counted(__libc_calloc(count, size));
}

extern "C" void* realloc(void* block, std::size_t size) noexcept {
  return corvane::Counted(__libc_realloc(block, size));
}
