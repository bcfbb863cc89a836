// Heap-allocation counter of the benchmark binary.
//
// The benchmark executable defines malloc, calloc and realloc itself, on top
// of the C library's own allocator, and counts every successful request. The
// library under test calls malloc/calloc/free directly and operator new ends
// in malloc, so every heap request made by the model is seen. The count is
// process-wide (an allocator has no context to hang it on): read it around a
// call on one thread to learn how many blocks that call took.
#ifndef CORVANE_BENCH_COUNTING_ALLOCATOR_H
#define CORVANE_BENCH_COUNTING_ALLOCATOR_H

namespace corvane {

// Number of heap blocks handed out so far (malloc, calloc and realloc calls
// that returned a block), over all threads.
long long Heap_Allocation_Count();

}  // namespace corvane

#endif  // CORVANE_BENCH_COUNTING_ALLOCATOR_H
