// The built shared library as a simulator sees it: loaded with dlopen, the
// entry points resolved by plain name, and its dynamic symbol table holding
// exactly the three of them.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane_ami.h"
#include "tests/common/ami_instance.h"
#include "tests/common/bits.h"

namespace {

// Names of the defined global or weak functions and objects (including TLS
// and indirect functions) in the .dynsym section of a 64-bit ELF file.
std::set<std::string> Defined_Dynamic_Symbols(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto read = [&image](std::size_t offset, auto* value) {
    if (offset + sizeof *value > image.size()) throw std::runtime_error("truncated ELF file");
    std::memcpy(value, image.data() + offset, sizeof *value);
  };
  Elf64_Ehdr header;
  read(0, &header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("not a 64-bit ELF file");
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (std::size_t i = 0; i < sections.size(); ++i)
    read(header.e_shoff + i * header.e_shentsize, &sections[i]);

  std::set<std::string> names;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr& strings = sections.at(section.sh_link);
    for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      read(section.sh_offset + offset, &symbol);
      const unsigned type = ELF64_ST_TYPE(symbol.st_info);
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      const bool code_or_data = type == STT_FUNC || type == STT_OBJECT || type == STT_TLS ||
                                type == STT_GNU_IFUNC || type == STT_COMMON || type == STT_NOTYPE;
      const bool visible = binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE;
      if (symbol.st_shndx == SHN_UNDEF || !code_or_data || !visible || symbol.st_name == 0) continue;
      const char* name = image.data() + strings.sh_offset + symbol.st_name;
      names.insert(std::string(name, strnlen(name, image.size() - (strings.sh_offset + symbol.st_name))));
    }
  }
  return names;
}

TEST(AmiEntry, SharedLibraryExportsExactlyTheThreeEntryPoints) {
  EXPECT_EQ(Defined_Dynamic_Symbols(CORVANE_MODEL_SO),
            (std::set<std::string>{"AMI_Init", "AMI_GetWave", "AMI_Close"}));
}

using corvane::testing_util::AmiApi;
using corvane::testing_util::AmiCloseFn;
using corvane::testing_util::AmiGetWaveFn;
using corvane::testing_util::AmiInitFn;
using corvane::testing_util::AmiInstance;
using corvane::testing_util::Bits;
using corvane::testing_util::Linked_Api;

// A short lifecycle through a set of entry points; returns column 0 after
// AMI_Init followed by the filtered waveform.
std::vector<double> Lifecycle(const AmiApi& api, std::string* params_text) {
  std::vector<double> matrix(2 * 256);
  for (std::size_t i = 0; i < matrix.size(); ++i)
    matrix[i] = i < 40 ? 1e9 * static_cast<double>(i % 7) : 0.25;
  AmiInstance tx(matrix, 256, 1e-12 / 32.0, 1e-12, nullptr, 1, api);
  EXPECT_EQ(tx.result, 1);
  EXPECT_STREQ(tx.msg, "corvane_q4_vtr_ami_tx: AMI_Init done, no warnings.\n");
  if (tx.params_out != nullptr) *params_text = tx.params_out;
  std::vector<double> result(matrix.begin(), matrix.begin() + 256);
  for (std::size_t i = 256; i < matrix.size(); ++i) EXPECT_EQ(matrix[i], 0.25);

  std::vector<double> wave(1000);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = (i / 32) % 3 == 0 ? 0.5 : -0.5;
  double clocks[3] = {0, 0, 0};
  EXPECT_EQ(tx.GetWave(wave.data(), 600, clocks), 1);
  EXPECT_EQ(tx.GetWave(wave.data() + 600, 400, clocks), 1);
  EXPECT_EQ(clocks[0], -1.0);
  EXPECT_EQ(tx.Close(), 1);
  result.insert(result.end(), wave.begin(), wave.end());
  return result;
}

TEST(AmiEntry, LoadedLibraryRunsALifecycleLikeTheStaticOne) {
  void* library = dlopen(CORVANE_MODEL_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto init = reinterpret_cast<AmiInitFn>(dlsym(library, "AMI_Init"));
  const auto get_wave = reinterpret_cast<AmiGetWaveFn>(dlsym(library, "AMI_GetWave"));
  const auto close = reinterpret_cast<AmiCloseFn>(dlsym(library, "AMI_Close"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(get_wave, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_NE(reinterpret_cast<void*>(init), reinterpret_cast<void*>(&AMI_Init));  // its own copy, not ours
  EXPECT_EQ(dlsym(library, "_ZN7corvane13New_FirFilterEiiiPKd"), nullptr);

  std::string loaded_params;
  std::string static_params;
  const std::vector<double> loaded = Lifecycle(AmiApi{init, get_wave, close}, &loaded_params);
  const std::vector<double> linked = Lifecycle(Linked_Api(), &static_params);
  EXPECT_EQ(loaded_params, "(corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 0)(TXDIFFCTRL 12)(PVT 0))");
  EXPECT_EQ(loaded_params, static_params);
  EXPECT_EQ(Bits(loaded), Bits(linked));
  EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(), [](double x) { return x != 0.0; }));
  EXPECT_EQ(dlclose(library), 0);
}

// Whether the allocator leaves the pages it hands out untouched (the
// sanitizers' allocators write them).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAllocatorTouchesOnlyWhatIsUsed = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kAllocatorTouchesOnlyWhatIsUsed = false;
#else
constexpr bool kAllocatorTouchesOnlyWhatIsUsed = true;
#endif
#else
constexpr bool kAllocatorTouchesOnlyWhatIsUsed = true;
#endif

// The resident set [bytes], from the kernel's status of this process.
long Resident_Bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  }
  return 0;
}

// A bit of 5e7 samples asks for a FIR history of 1.2 GB: AMI_Init takes it
// but writes only what the step pass used, so the resident set grows by a
// small part of it, and the impulse response and first block are those of a
// cleared history (exact zeros: the main tap is a whole bit back). A suite
// of its own, outside the memcheck stage, whose calloc writes every byte.
TEST(LongBit, TouchesOnlyTheHistoryItUses) {
  if (!kAllocatorTouchesOnlyWhatIsUsed) GTEST_SKIP() << "the sanitizers' allocators write what they hand out";
  std::vector<double> impulse(256, 1.0e9);
  std::vector<double> wave(4096, 0.5);
  double clocks[1] = {0.0};
  char* params_out = nullptr;
  char* msg = nullptr;
  void* handle = nullptr;
  const long before = Resident_Bytes();
  ASSERT_EQ(AMI_Init(impulse.data(), 256, 0, 1.0e-12, 5.0e7 * 1.0e-12, nullptr, &params_out, &handle, &msg),
            1);
  EXPECT_LT(Resident_Bytes() - before, 64L << 20);
  EXPECT_EQ(AMI_GetWave(wave.data(), static_cast<long>(wave.size()), clocks, nullptr, handle), 1);
  EXPECT_EQ(AMI_Close(handle), 1);
  for (const double v : impulse) ASSERT_EQ(v, 0.0);
  for (const double w : wave) ASSERT_EQ(w, 0.0);
}

}  // namespace
