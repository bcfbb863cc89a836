// Platforms by meaning: the operating system, compiler and word size of an
// IBIS Executable line's Platform_Compiler_Bits token, and of a library
// file's own header (ELF or PE), against what this build can load.
//
// Tokens are read case-insensitively as <OS>_<compiler...>_<bits>: the first
// field names the system ("Linux", "linux", "Windows", "Win", "Solaris",
// "SunOS", "Darwin"...), the last the word size ("64", "x86_64", "amd64",
// "x64" give 64; "32", "x86", "i386", "i686" give 32), whatever lies between
// is the compiler, version and all ("gcc", "gcc4.1.2", "GCC_x86",
// "VisualStudio"). A library's compiler does not matter to a host that calls
// its C entry points, so two platforms agree when system and word size do.
#ifndef CORVANE_HOST_MODELS_PLATFORM_H
#define CORVANE_HOST_MODELS_PLATFORM_H

#include <string>
#include <string_view>

namespace corvane::amisim {

struct Platform {
  std::string os;        // lower case: "linux", "windows", "solaris", "mac", or the field as written
  std::string compiler;  // as written, may be empty
  int bits = 0;          // 32 or 64; 0 when the token does not say
};

Platform Parse_Platform(std::string_view token);

// The platform of this build: its system and pointer size.
Platform This_Build();

// The token amisim uses for this build by default ("Linux_gcc_64").
std::string This_Build_Token();

// Same system and word size (the compiler left out).
bool Same_Platform(const Platform& a, const Platform& b);

// "64-bit Linux", "32-bit Windows", "Solaris" (no word size known).
std::string Platform_Text(const Platform& p);

// What a library file is, from its header.
struct LibraryKind {
  enum Format { kNone, kElf, kPe, kMachO, kOther } format = kNone;  // kNone: unreadable or too short
  int bits = 0;                                                     // 32 or 64 (0 unknown)
  unsigned machine = 0;                                             // ELF e_machine or PE Machine
  bool shared = false;                                              // ELF: ET_DYN; PE: a DLL
};

LibraryKind Read_Library_Kind(const std::string& path);

// Why the library file cannot serve the platform of its Executable line or
// be loaded by this build, or "" when it can: "a Windows library; run
// amisim.exe", "a 32-bit ELF file, its Executable line says 64-bit Linux",
// "built for ELF machine 183 (this build loads machine 62)"...
std::string Library_Mismatch(const LibraryKind& lib, const Platform& line);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_MODELS_PLATFORM_H
