// Platforms by meaning: tokens as the field spells them, library headers as
// the linkers write them, and the Executable line a host takes.
#include "host/models/platform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/models/ibs_file.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

TEST(Platform, TokensReadBySystemCompilerAndWordSize) {
  struct Case {
    const char* token;
    const char* os;
    const char* compiler;
    int bits;
  };
  const Case cases[] = {
      {"Linux_gcc_64", "linux", "gcc", 64},
      {"linux_gcc4.1.2_64", "linux", "gcc4.1.2", 64},
      {"Linux_GCC_x86_64", "linux", "GCC_x86", 64},
      {"LINUX_icc_amd64", "linux", "icc", 64},
      {"Windows_VisualStudio_64", "windows", "VisualStudio", 64},
      {"Windows_VisualStudio_32", "windows", "VisualStudio", 32},
      {"win_msvc14_x64", "windows", "msvc14", 64},
      {"Solaris_cc_32", "solaris", "cc", 32},
      {"SunOS_gcc_x86", "solaris", "gcc", 32},
      {"Linux_clang", "linux", "clang", 0},
      {"Linux", "linux", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const Platform p = Parse_Platform(c.token);
    EXPECT_EQ(p.os, c.os);
    EXPECT_EQ(p.compiler, c.compiler);
    EXPECT_EQ(p.bits, c.bits);
  }
  EXPECT_TRUE(Same_Platform(Parse_Platform("linux_gcc4.1.2_64"), Parse_Platform("Linux_GCC_x86_64")));
  EXPECT_FALSE(Same_Platform(Parse_Platform("Linux_gcc_64"), Parse_Platform("Linux_gcc_32")));
  EXPECT_FALSE(Same_Platform(Parse_Platform("Linux_gcc_64"), Parse_Platform("Windows_VisualStudio_64")));
  EXPECT_TRUE(Same_Platform(Parse_Platform(This_Build_Token()), This_Build()));
  EXPECT_EQ(Platform_Text(Parse_Platform("Solaris_cc_32")), "32-bit Solaris");
}

// A file holding the bytes given.
std::string Bytes_File(const std::string& stem, const std::vector<unsigned char>& bytes) {
  const std::string path = testing::TempPath(stem);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// An ELF header: class (1: 32-bit, 2: 64-bit), e_type, e_machine.
std::vector<unsigned char> Elf_Header(unsigned char elf_class, unsigned type, unsigned machine) {
  std::vector<unsigned char> h(64, 0);
  h[0] = 0x7F;
  h[1] = 'E';
  h[2] = 'L';
  h[3] = 'F';
  h[4] = elf_class;
  h[5] = 1;  // little-endian
  h[16] = static_cast<unsigned char>(type);
  h[18] = static_cast<unsigned char>(machine & 0xff);
  h[19] = static_cast<unsigned char>(machine >> 8);
  return h;
}

// An MZ stub with a PE header at 0x40: machine and characteristics.
std::vector<unsigned char> Pe_Header(unsigned machine, unsigned characteristics) {
  std::vector<unsigned char> h(0x40 + 24, 0);
  h[0] = 'M';
  h[1] = 'Z';
  h[0x3C] = 0x40;
  h[0x40] = 'P';
  h[0x41] = 'E';
  h[0x44] = static_cast<unsigned char>(machine & 0xff);
  h[0x45] = static_cast<unsigned char>(machine >> 8);
  h[0x40 + 22] = static_cast<unsigned char>(characteristics & 0xff);
  h[0x40 + 23] = static_cast<unsigned char>(characteristics >> 8);
  return h;
}

#if defined(__x86_64__) && defined(__linux__)
TEST(Platform, LibraryHeadersAgainstTheLineAndThisBuild) {
  struct Case {
    const char* what;
    std::string path;
    const char* line;
    const char* fault;  // in the reason; "" when it fits
  };
  const Case cases[] = {
      {"a built fixture", testing::Fixture("fake_tx"), "linux_gcc4.1.2_64", ""},
      {"64-bit Linux shared object", Bytes_File("ok.so", Elf_Header(2, 3, 62)), "Linux_GCC_x86_64", ""},
      {"Windows DLL", Bytes_File("w.dll", Pe_Header(0x8664, 0x2002)), "Windows_VisualStudio_64",
       "a 64-bit Windows library; run amisim.exe"},
      {"32-bit ELF", Bytes_File("e32.so", Elf_Header(1, 3, 3)), "Linux_gcc_32",
       "a 32-bit library; this build loads 64-bit Linux ones"},
      {"64-bit ELF on a 32-bit line", Bytes_File("e64.so", Elf_Header(2, 3, 62)), "Linux_gcc_32",
       "a 64-bit library, its Executable line says 32-bit Linux"},
      {"ELF on a Solaris line", Bytes_File("sol.so", Elf_Header(2, 3, 62)), "Solaris_cc_64",
       "a 64-bit Linux library, its Executable line says 64-bit Solaris"},
      {"another machine", Bytes_File("arm.so", Elf_Header(2, 3, 183)), "Linux_gcc_64",
       "built for machine 183 (this build loads machine 62)"},
      {"an executable", Bytes_File("exe", Elf_Header(2, 2, 62)), "Linux_gcc_64", "not a shared library"},
      {"text", Bytes_File("t.so", {'#', '!', '/', 'b', 'i', 'n'}), "Linux_gcc_64", "neither ELF nor PE"},
      {"empty", Bytes_File("e.so", {}), "Linux_gcc_64", "too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string why = Library_Mismatch(Read_Library_Kind(c.path), Parse_Platform(c.line));
    if (*c.fault == '\0') {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.fault), std::string::npos) << why;
    }
  }
  const LibraryKind dll = Read_Library_Kind(Bytes_File("k.dll", Pe_Header(0x14c, 0x2102)));
  EXPECT_EQ(dll.format, LibraryKind::kPe);
  EXPECT_EQ(dll.bits, 32);
  EXPECT_TRUE(dll.shared);
}

// The line of this system and word size is taken whatever its spelling; a
// file with none names what it offers and what this build loads.
TEST(Platform, ExecutableLineChosenByMeaning) {
  const IbsFile field = Parse_IbsFile(
      "[IBIS Ver] 5.1\n[Model] tx\n[Algorithmic Model]\n"
      "Executable Windows_VisualStudio_32 tx32.dll tx.ami\n"
      "Executable linux_gcc4.1.2_32 tx32.so tx.ami\n"
      "Executable linux_gcc4.1.2_64 tx64.so tx.ami\n"
      "[End Algorithmic Model]\n[End]\n");
  EXPECT_EQ(Find_Executable(field, "", "Linux_gcc_64").library, "tx64.so");
  EXPECT_EQ(Find_Executable(field, "tx", "LINUX_clang_x86_64").library, "tx64.so");
  EXPECT_EQ(Find_Executable(field, "", "Win_VisualStudio_32").library, "tx32.dll");

  const IbsFile foreign = Parse_IbsFile(
      "[IBIS Ver] 7.0\n[Model] tx\n[Algorithmic Model]\n"
      "Executable Windows_VisualStudio_64 tx64.dll tx.ami\n"
      "Executable Linux_gcc_32 tx32.so tx.ami\n"
      "[End Algorithmic Model]\n[End]\n");
  try {
    Find_Executable(foreign, "", "Linux_gcc_64");
    ADD_FAILURE() << "no line for 64-bit Linux, yet one was taken";
  } catch (const IbsError& e) {
    EXPECT_STREQ(e.what(),
                 "no Executable line for 64-bit Linux (platform Linux_gcc_64): the file offers "
                 "Windows_VisualStudio_64 (line 4), Linux_gcc_32 (line 5); this build loads 64-bit Linux "
                 "libraries; Windows_VisualStudio_64 is a Windows library: run amisim.exe");
  }
  // Many lines of long tokens of bytes that escape to four characters each,
  // a Windows one among them: four named, the rest counted, each bounded,
  // the whole refusal one short line.
  std::string many = "[IBIS Ver] 7.0\n[Model] tx\n[Algorithmic Model]\n";
  for (int k = 0; k < 20; ++k) many += "Executable Solaris_" + std::string(300, '\x95') + "_32 a.so a.ami\n";
  many += "Executable Windows_" + std::string(300, '\x95') + "_64 a.dll a.ami\n";
  many += "[End Algorithmic Model]\n[End]\n";
  try {
    Find_Executable(Parse_IbsFile(many), "", "Linux_gcc_64");
    ADD_FAILURE() << "no line for 64-bit Linux, yet one was taken";
  } catch (const IbsError& e) {
    EXPECT_LT(std::string(e.what()).size(), 600u) << e.what();
    EXPECT_NE(std::string(e.what()).find(" (line 7) and 17 more;"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("is a Windows library: run amisim.exe"), std::string::npos)
        << e.what();
  }
}
#endif

}  // namespace
}  // namespace corvane::amisim
