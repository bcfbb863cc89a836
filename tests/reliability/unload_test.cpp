// Loading and unloading every model library as a host that opens the model
// per simulation or per sweep point does: the cycles must leave the process's
// heap and resident set where they were. The test command also runs the
// Lifecycle loop below under Valgrind's memcheck, where any byte the library
// leaves behind on unloading fails it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "tests/reliability/ami_harness.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocators hold freed blocks back and map shadow memory for
// every load: the figures say nothing about the library there (and the
// sanitizer builds link the C++ runtime shared, so the library has no pool
// of its own).
#define CORVANE_FLAT_UNLOAD_TESTS 0
#else
#define CORVANE_FLAT_UNLOAD_TESTS 1
#endif

namespace corvane::testing {
namespace {

std::vector<std::string> Model_Libraries() {
  std::vector<std::string> paths;
  const std::string all = CORVANE_MODEL_LIBRARIES;
  for (std::size_t from = 0; from <= all.size();) {
    const std::size_t to = std::min(all.find(':', from), all.size());
    if (to > from) paths.push_back(all.substr(from, to - from));
    from = to + 1;
  }
  return paths;
}

// Bytes in use on the heap, and the resident set [bytes].
std::size_t Heap_In_Use() { return mallinfo2().uordblks; }
long Resident_Bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * 4096;
}

// One cycle: load, one instance from AMI_Init to AMI_Close (so that the
// library's runtime has been used, exceptions machinery and all), unload.
void Load_Use_Unload(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const AmiApi api{reinterpret_cast<AmiInitFn>(dlsym(handle, "AMI_Init")),
                   reinterpret_cast<AmiGetWaveFn>(dlsym(handle, "AMI_GetWave")),
                   reinterpret_cast<AmiCloseFn>(dlsym(handle, "AMI_Close"))};
  ASSERT_TRUE(api.init != nullptr && api.get_wave != nullptr && api.close != nullptr) << path;
  InstanceSettings s;
  s.row_size = 64;
  s.wave_bits = 4;
  const InstanceOutput out = Run_Instance(api, s);
  EXPECT_EQ(out.init_result, 1) << path << ": " << out.message;
  EXPECT_EQ(out.close_result, 1) << path;
  ASSERT_EQ(dlclose(handle), 0) << dlerror();
}

// A thousand cycles per library: the heap may not grow by as much as one
// emergency pool of the C++ runtime (72,704 bytes) over all of them, nor the
// resident set by a megabyte, after ten cycles of warming up the loader.
TEST(ModelUnload, ThousandCyclesLeaveHeapAndResidentSetFlat) {
  if (!CORVANE_FLAT_UNLOAD_TESTS)
    GTEST_SKIP() << "heap and resident set are the sanitizer's, not the library's";
  const std::vector<std::string> libraries = Model_Libraries();
  ASSERT_FALSE(libraries.empty());
  for (const std::string& path : libraries) {
    for (int i = 0; i < 10; ++i) Load_Use_Unload(path);
    const std::size_t heap = Heap_In_Use();
    const long resident = Resident_Bytes();
    for (int i = 0; i < 1000 && !HasFatalFailure(); ++i) Load_Use_Unload(path);
    const long heap_growth = static_cast<long>(Heap_In_Use()) - static_cast<long>(heap);
    EXPECT_LT(heap_growth, 65536) << path;
    EXPECT_LT(Resident_Bytes() - resident, 1L << 20) << path;
  }
}

// Under memcheck: a short loop of the same cycles, where any block the
// library keeps after its unloading is reported as lost.
TEST(Lifecycle, LoadAndUnloadLoopReleasesEverything) {
  for (const std::string& path : Model_Libraries()) {
    for (int i = 0; i < 5 && !HasFatalFailure(); ++i) Load_Use_Unload(path);
  }
}

}  // namespace
}  // namespace corvane::testing
