#include "host/models/platform.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <vector>

#include "host/models/text_input.h"

namespace corvane::amisim {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool Ends_With(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// ELF e_machine and PE Machine of this build's processor.
#if defined(__x86_64__) || defined(_M_X64)
constexpr unsigned kElfMachine = 62;  // EM_X86_64
constexpr unsigned kPeMachine = 0x8664;
#elif defined(__i386__) || defined(_M_IX86)
constexpr unsigned kElfMachine = 3;  // EM_386
constexpr unsigned kPeMachine = 0x14c;
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr unsigned kElfMachine = 183;  // EM_AARCH64
constexpr unsigned kPeMachine = 0xaa64;
#else
constexpr unsigned kElfMachine = 0;
constexpr unsigned kPeMachine = 0;
#endif

unsigned Le16(const unsigned char* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

const char* Os_Name(const std::string& os) {
  if (os == "linux") return "Linux";
  if (os == "windows") return "Windows";
  if (os == "solaris") return "Solaris";
  if (os == "mac") return "macOS";
  return nullptr;
}

}  // namespace

Platform Parse_Platform(std::string_view token) {
  std::vector<std::string> fields;
  std::string field;
  for (const char c : token) {
    if (c == '_') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  Platform p;
  const std::string os = Lower(fields.front());
  if (os == "linux") {
    p.os = "linux";
  } else if (os == "windows" || os == "win" || os == "win32" || os == "win64") {
    p.os = "windows";
  } else if (os == "solaris" || os == "sunos") {
    p.os = "solaris";
  } else if (os == "darwin" || os == "mac" || os == "macos" || os == "osx") {
    p.os = "mac";
  } else {
    p.os = os;
  }
  std::size_t compiler_end = fields.size();
  if (fields.size() > 1) {
    const std::string last = Lower(fields.back());
    if (Ends_With(last, "64")) {
      p.bits = 64;
    } else if (Ends_With(last, "32") || last == "x86" || last == "i386" || last == "i686") {
      p.bits = 32;
    }
    if (p.bits != 0) compiler_end = fields.size() - 1;
  }
  for (std::size_t i = 1; i < compiler_end; ++i) p.compiler += (i > 1 ? "_" : "") + fields[i];
  // "Win64" and "Win32" say the word size in the system's name.
  if (p.bits == 0 && (os == "win64" || os == "win32")) p.bits = os == "win64" ? 64 : 32;
  return p;
}

Platform This_Build() {
  Platform p;
#if defined(_WIN32)
  p.os = "windows";
  p.compiler = "VisualStudio";
#else
  p.os = "linux";
  p.compiler = "gcc";
#endif
  p.bits = static_cast<int>(sizeof(void*) * 8);
  return p;
}

std::string This_Build_Token() {
  const Platform p = This_Build();
  return std::string(p.os == "windows" ? "Windows" : "Linux") + "_" + p.compiler + "_" +
         std::to_string(p.bits);
}

bool Same_Platform(const Platform& a, const Platform& b) { return a.os == b.os && a.bits == b.bits; }

std::string Platform_Text(const Platform& p) {
  const char* name = Os_Name(p.os);
  std::string os;
  if (name != nullptr) {
    os = name;
  } else {
    os.push_back('"');
    os.append(Escaped(p.os, 20));
    os.push_back('"');
  }
  return p.bits == 0 ? os : std::to_string(p.bits) + "-bit " + os;
}

LibraryKind Read_Library_Kind(const std::string& path) {
  LibraryKind k;
  std::ifstream in(path, std::ios::binary);
  unsigned char head[64] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const std::streamsize got = in.gcount();
  if (got < 4) return k;
  if (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    k.format = LibraryKind::kElf;
    if (got < 20) return k;
    k.bits = head[4] == 1 ? 32 : (head[4] == 2 ? 64 : 0);
    k.machine = Le16(head + 18);
    k.shared = Le16(head + 16) == 3;  // ET_DYN
    return k;
  }
  if (head[0] == 'M' && head[1] == 'Z') {
    k.format = LibraryKind::kPe;
    if (got < 64) return k;
    const std::uint32_t pe = Le32(head + 0x3C);
    unsigned char nt[24] = {};
    in.clear();
    in.seekg(pe);
    if (!in.read(reinterpret_cast<char*>(nt), sizeof nt) || nt[0] != 'P' || nt[1] != 'E' || nt[2] != 0 ||
        nt[3] != 0)
      return k;
    k.machine = Le16(nt + 4);
    k.bits = k.machine == 0x8664 || k.machine == 0xaa64 ? 64 : (k.machine == 0x14c ? 32 : 0);
    k.shared = (Le16(nt + 22) & 0x2000) != 0;  // IMAGE_FILE_DLL
    return k;
  }
  const std::uint32_t magic = Le32(head);
  if (magic == 0xfeedfacfu || magic == 0xfeedfaceu || magic == 0xcffaedfeu || magic == 0xcefaedfeu) {
    k.format = LibraryKind::kMachO;
    k.bits = magic == 0xfeedfacfu || magic == 0xcffaedfeu ? 64 : 32;
    return k;
  }
  k.format = LibraryKind::kOther;
  return k;
}

std::string Library_Mismatch(const LibraryKind& lib, const Platform& line) {
  const Platform self = This_Build();
  const std::string bits = lib.bits == 0 ? std::string() : std::to_string(lib.bits) + "-bit ";
  switch (lib.format) {
    case LibraryKind::kNone:
      return "not a library (too short or unreadable)";
    case LibraryKind::kOther:
      return "not a shared library (neither ELF nor PE header)";
    case LibraryKind::kMachO:
      return "a macOS library, which this build cannot load";
    case LibraryKind::kPe:
      if (self.os != "windows") return "a " + bits + "Windows library; run amisim.exe";
      break;
    case LibraryKind::kElf:
      if (self.os == "windows") return "a " + bits + "ELF (Linux) library; run amisim on Linux";
      break;
  }
  const Platform file{lib.format == LibraryKind::kPe ? "windows" : "linux", "", lib.bits};
  if (!line.os.empty() && line.os != file.os)
    return "a " + Platform_Text(file) + " library, its Executable line says " + Platform_Text(line);
  if (line.bits != 0 && lib.bits != 0 && line.bits != lib.bits)
    return "a " + bits + "library, its Executable line says " + Platform_Text(line);
  if (lib.bits != 0 && lib.bits != self.bits)
    return "a " + bits + "library; this build loads " + Platform_Text(self) + " ones";
  const unsigned machine = lib.format == LibraryKind::kPe ? kPeMachine : kElfMachine;
  if (machine != 0 && lib.machine != 0 && lib.machine != machine)
    return "built for machine " + std::to_string(lib.machine) + " (this build loads machine " +
           std::to_string(machine) + ")";
  if (!lib.shared) return "not a shared library (an executable or object file)";
  return "";
}

}  // namespace corvane::amisim
