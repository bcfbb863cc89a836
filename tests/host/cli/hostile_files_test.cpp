// amisim against hostile files, as a user who hands it anything would: every
// row must end with its exit status (2 for an input the user gave, 1 for a
// model's own failure), one line on standard error that names the file, the
// line where there is one, and what is wrong, no sanitizer report (the test
// command runs this table under AddressSanitizer and UBSan too), and no
// output file left that looks like a result. The large inputs are made at
// test time in the build tree and removed after.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

namespace fs = std::filesystem;
using testing::FakeAmi;
using testing::Fixture;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of its own per row, in the build tree, removed at the end.
class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    dir_ = fs::path(CORVANE_BINARY_DIR) / ("hostile_" + std::to_string(getpid()) + "_" + name);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  // An .ibs file of that name whose Executable line names library and fake.ami.
  std::string Ibs(const std::string& name, const std::string& library,
                  const std::string& platform = "Linux_gcc_64") const {
    Write("fake.ami", FakeAmi());
    return Write(name,
                 "[IBIS Ver] 7.0\n[File Name] fake.ibs\n[Component] fake\n[Manufacturer] test\n"
                 "[Model] fake_tx\nModel_type Output\n[Algorithmic Model]\nExecutable " +
                     platform + " " + library + " fake.ami\n[End Algorithmic Model]\n[End]\n");
  }

  // Runs "prefix amisim args -o OUT" with the given shell prefix (a pipe).
  Outcome Run(const std::string& args, const std::string& prefix = "") const {
    const std::string out = Path("stdout");
    const std::string err = Path("stderr");
    const std::string cmd = prefix + std::string(AMISIM_EXE) + " --bits 2000 " + args + " -o " + Path("out") +
                            " >" + out + " 2>" + err + (prefix.empty() ? " </dev/null" : "");
    const int raw = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = Slurp(out);
    o.err = Slurp(err);
    return o;
  }

  // The row's checks: status, one line naming the file and the reason, no
  // sanitizer report, no result-like file in the output folder.
  void Expect_Refused(const Outcome& o, int status, const std::string& file,
                      const std::string& reason) const {
    EXPECT_EQ(o.status, status) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err.substr(0, 2000);
    EXPECT_LT(o.err.size(), 5000u);
    EXPECT_EQ(o.err.rfind("amisim: ", 0), 0u) << o.err.substr(0, 2000);
    if (!file.empty()) {
      EXPECT_NE(o.err.find(file), std::string::npos) << o.err;
    }
    EXPECT_NE(o.err.find(reason), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("Sanitizer"), std::string::npos);
    EXPECT_EQ(o.err.find("runtime error"), std::string::npos);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Path("out"), ec)) {
      ADD_FAILURE() << "left behind: " << entry.path();
    }
  }

  fs::path dir_;
};

struct AmiRow {
  const char* what;
  std::string text;
  const char* reason;  // with the line where there is one
};

std::string Ami_With(const std::string& model_specific) {
  std::string ami = FakeAmi();
  const std::string from = "(GAIN (Usage In) (Type Float) (Range 1.0 0.5 2.0))";
  ami.replace(ami.find(from), from.size(), model_specific);
  return ami;
}

TEST_F(HostileFiles, DefinitionFilesAreRefusedWithFileLineAndReason) {
  const std::string good = FakeAmi();
  const std::vector<AmiRow> rows = {
      {"empty", "", "no parameter tree found"},
      {"binary garbage", std::string("(fake_tx\n\x7f\x45\x4c\x46\x02\x01\x00\x00garbage", 17),
       "line 2: byte 0x7F"},
      {"cut mid-line", good.substr(0, good.find("(Usage In)") + 5),
       "line 8: missing \")\" for branch \"Usag\""},
      {"cut mid-section", good.substr(0, good.find("(Model_Specific")), "line 1: missing \")\""},
      {"cut mid-parenthesis", good.substr(0, good.find("(Value \"7.1\")") + 4), "missing \")\""},
      {"million nested parentheses",
       [] {
         std::string deep;
         for (int i = 0; i < 1000000; ++i) deep += "(x\n";
         return deep;
       }(),
       "line 66: branches nested too deeply"},
      {"1e999", Ami_With("(GAIN (Usage In) (Type Float) (Range 1.0 0.5 2.0) (Default 1e999))"),
       "line 8: parameter \"GAIN\": Default \"1e999\" is not of Type Float"},
      {"nan", Ami_With("(GAIN (Usage In) (Type Float) (Range nan 0.5 2.0))"),
       "line 8: parameter \"GAIN\": \"nan\""},
      {"hexadecimal", Ami_With("(GAIN (Usage In) (Type Float) (Range 1.0 0.5 2.0) (Default 0x10))"),
       "Default \"0x10\" is not of Type Float"},
      {"comma decimal", Ami_With("(GAIN (Usage In) (Type Float) (Range 1,5 0.5 2.0))"),
       "\"1,5\" is not of Type"},
      {"range min above max", Ami_With("(GAIN (Usage In) (Type Float) (Range 1.0 2.0 0.5))"),
       "line 8: parameter \"GAIN\": Range min \"2.0\" exceeds its max \"0.5\""},
      {"list without values", Ami_With("(GAIN (Usage In) (Type Float) (List))"),
       "line 8: parameter \"GAIN\": wrong number of values for List"},
      {"duplicate parameter",
       Ami_With("(GAIN (Usage In) (Type Float) (Range 1.0 0.5 2.0))\n    (GAIN (Usage In) (Type Float) "
                "(Value 1))"),
       "line 9: parameter \"GAIN\" is declared twice (first at line 8)"},
  };
  for (const AmiRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string ami = Write("hostile.ami", row.text);
    Expect_Refused(Run(Fixture("fake_tx") + " " + ami), 2, ami, row.reason);
  }
}

// Numbers a user may type: " 1,5" and "0x10" for a Float are refused, "-0"
// is a number (zero) and runs.
TEST_F(HostileFiles, SetValuesAreCheckedAsNumbers) {
  const std::string ami = Write("fake.ami", FakeAmi());
  Expect_Refused(Run("--set \"GAIN= 1,5\" " + Fixture("fake_tx") + " " + ami), 2, "",
                 "--set GAIN= 1,5: not a value of Type Float");
  Expect_Refused(Run("--set GAIN=0x10 " + Fixture("fake_tx") + " " + ami), 2, "",
                 "--set GAIN=0x10: not a value of Type Float");
  const std::string zero = Write("zero.ami", Ami_With("(GAIN (Usage In) (Type Float) (Range -0 -1 2.0))"));
  const Outcome o = Run("--no-time-domain " + Fixture("fake_tx") + " " + zero);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("params in    (fake_tx (GAIN -0))"), std::string::npos) << o.out;
}

// A value of 100 MB on one line, made here and removed after.
TEST_F(HostileFiles, HundredMegabyteLineIsRefusedWithoutEchoingIt) {
  const std::string ami = Path("huge.ami");
  {
    std::ofstream f(ami, std::ios::binary);
    f << "(fake_tx (Description \"";
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) f << chunk;
    f << "\")\n";
  }
  Expect_Refused(Run(Fixture("fake_tx") + " " + ami), 2, ami, "larger than 67108864 bytes");
  const std::string ibs = Path("long_line.ibs");
  std::ofstream(ibs, std::ios::binary) << "[IBIS Ver] 7.0\n|" << std::string(3 << 20, 'y') << "\n[End]\n";
  Expect_Refused(Run(ibs), 2, ibs, "line 2: longer than 1048576 bytes");
}

TEST_F(HostileFiles, IbisFilesAndTheirExecutablesAreRefusedWithFileAndReason) {
  struct Row {
    const char* what;
    std::string ibs;  // path of the .ibs file to run
    std::string file;
    const char* reason;
  };
  Write("not_a_library.so", "#!/bin/sh\necho hello\n");
  fs::create_directories(Path("a_folder.so"));
  const std::vector<Row> rows = {
      {"empty", Write("empty.ibs", ""), Path("empty.ibs"), "no [IBIS Ver] keyword"},
      {"binary garbage", Write("garbage.ibs", std::string("\x00\x01\x02\xff[IBIS", 9)), Path("garbage.ibs"),
       "line 1: byte 0x00 is not text"},
      {"cut mid-section",
       Write("cut.ibs", "[IBIS Ver] 7.0\n[Model] fake_tx\n[Algorithmic Model]\nExecutable Linux_gcc_64 x.so"),
       Path("cut.ibs"), "line 4: Executable line needs platform, library and .ami file"},
      {"cut mid-keyword", Write("cut2.ibs", "[IBIS Ver] 7.0\n[Model"), Path("cut2.ibs"),
       "line 2: keyword without \"]\""},
      {"no Executable for the platform", Ibs("win.ibs", Fixture("fake_tx"), "Windows_VisualStudio_32"),
       Path("win.ibs"), "no Executable line for 64-bit Linux (platform Linux_gcc_64): the file offers "},
      {"missing library", Ibs("missing.ibs", Path("missing.so")), Path("missing.so"), "not found"},
      {"a folder", Ibs("folder.ibs", Path("a_folder.so")), Path("a_folder.so"), "is a folder"},
      {"not a library", Ibs("text.ibs", Path("not_a_library.so")), Path("not_a_library.so"),
       "is not a shared library"},
      {"no entry points", Ibs("no_close.ibs", Fixture("fake_tx_no_close")), "fake_tx_no_close",
       "does not export AMI_Close"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Expect_Refused(Run(row.ibs), 2, row.file, row.reason);
  }
}

TEST_F(HostileFiles, ImpulseFilesAreRefusedWithFileLineAndReason) {
  struct Row {
    const char* what;
    std::string text;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"empty", "", "0 samples, fewer than 8"},
      {"one line", "1e9\n", "1 samples, fewer than 8"},
      {"binary garbage", std::string("1\n2\n\x01\x02\x03", 7), "line 3: byte 0x01 is not text"},
      {"NaN", "1\n2\n3\nnan\n5\n6\n7\n8\n9\n", "line 4: \"nan\" is not a finite decimal number"},
      {"1e999", "1\n2\n1e999\n4\n5\n6\n7\n8\n", "line 3: \"1e999\" is not a finite"},
      {"hexadecimal", "1\n0x10\n3\n4\n5\n6\n7\n8\n", "line 2: \"0x10\" is not a finite"},
      {"non-monotonic time", "0 1\n1e-12 1\n3e-12 1\n2e-12 1\n4e-12 1\n5e-12 1\n6e-12 1\n7e-12 1\n",
       "line 4: time"},
      {"uneven time", "0 1\n1e-12 1\n2e-12 1\n3e-12 1\n4e-12 1\n5e-12 1\n6e-12 1\n9e-12 1\n",
       "line 2: times are not evenly spaced"},
      {"overlong line", std::string(5000, '1') + "\n", "line 1: longer than 4096 bytes"},
      {"cut mid-line", "1\n2\n3\n4\n5\n6\n7\n8e", "line 8: \"8e\" is not a finite"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string h = Write("h.txt", row.text);
    Expect_Refused(Run("--impulse " + h + " " + Fixture("fake_tx") + " " + Write("fake.ami", FakeAmi())), 2,
                   h, row.reason);
  }
}

// Sixteen good lines and then 20 GB of NUL bytes (a sparse file), and a
// billion-line channel from a pipe: both refused as soon as they go wrong,
// neither buffered whole.
TEST_F(HostileFiles, EndlessImpulseInputsStopAtTheirLimit) {
  const std::string sparse = Path("sparse.txt");
  {
    std::ofstream f(sparse, std::ios::binary);
    for (int i = 0; i < 16; ++i) f << "1e9\n";
  }
  fs::resize_file(sparse, std::uintmax_t{20} << 30);
  const std::string ami = Write("fake.ami", FakeAmi());
  Expect_Refused(Run("--impulse " + sparse + " " + Fixture("fake_tx") + " " + ami), 2, sparse,
                 "line 17: byte 0x00 is not text");
  fs::remove(sparse);
  Expect_Refused(Run("--impulse /dev/stdin " + Fixture("fake_tx") + " " + ami, "yes 1e9 | "), 2, "/dev/stdin",
                 "line 10000001: more than 10000000 samples");
}

// Touchstone channels: each refused at the first line that departs from the
// format, saying what was expected there.
TEST_F(HostileFiles, TouchstoneFilesAreRefusedAtTheirFirstFault) {
  struct Row {
    const char* what;
    const char* name;
    std::string text;
    const char* reason;
  };
  const std::string point2 = "1 0 0 1 0 1 0 0 0\n";
  const std::vector<Row> rows = {
      {"no option line", "a.s2p", "! MHz data\n" + point2, "line 2: data before the option line"},
      {"two units", "a.s2p", "# GHz MHz S RI R 50\n" + point2,
       "line 1: the option line gives the frequency unit twice: \"GHz\" and \"MHz\""},
      {"two formats", "a.s2p", "# GHz S RI MA R 50\n" + point2,
       "line 1: the option line gives the format twice: \"RI\" and \"MA\""},
      {"two references", "a.s2p", "# GHz S RI R 50 R 75\n" + point2,
       "line 1: the option line gives the reference resistance twice"},
      {"a pair a line in a 4-port", "a.s4p", "# GHz S RI\n1 0 0\n2 0 0\n3 0 0\n4 0 0\n",
       "line 3: a new frequency point (3 values: a frequency and whole pairs) while the point begun on line "
       "2 "
       "holds 1 of its 16 pairs"},
      {"a 4-port named .s2p", "a.s2p", "# GHz S RI\n1 0 0 1 0 0 0 0 0\n0 0 0 0 1 0 0 0\n",
       "line 3: 4 pairs continue the frequency point of line 2, which is complete with the 4 pairs of a "
       "2-port"},
      {"a fifth reference", "a.s4p",
       "[Version] 2.0\n# GHz S RI\n[Number of Ports] 4\n[Reference] 50 50 50 50\n50\n",
       "line 5: more [Reference] values than the 4 ports"},
      {"CR line ends", "a.s2p", "# GHz S RI\r1 0 0 1 0 1 0 0 0\r0.5 0 0 1 0 1 0 0 0\r",
       "line 3: frequency 500000000 Hz is not above the one before"},
      {"binary garbage", "a.s2p",
       std::string("\x7f"
                   "ELF\x02\x01\x00\x00",
                   8),
       "line 1: not a Touchstone file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = Write(row.name, row.text);
    Expect_Refused(Run("--channel " + path + " " + Fixture("fake_tx") + " " + Write("fake.ami", FakeAmi())),
                   2, path, row.reason);
  }
  // A line of 65 MB of digits, made here: refused at its length, not read whole.
  const std::string long_line = Path("long.s1p");
  {
    std::ofstream f(long_line, std::ios::binary);
    f << "# GHz S RI\n1 ";
    const std::string chunk(1 << 20, '1');
    for (int i = 0; i < 65; ++i) f << chunk;
    f << "\n";
  }
  Expect_Refused(
      Run("--channel " + long_line + " " + Fixture("fake_tx") + " " + Write("fake.ami", FakeAmi())), 2,
      long_line, "line 2: longer than 67108864 bytes");
}

TEST_F(HostileFiles, MisbehavingModelsAreReportedWithStatusOne) {
  struct Row {
    const char* what;
    const char* fixture;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"refuses AMI_Init", "fake_tx_refuses", "the model refused AMI_Init (returned 0): fake refusal"},
      {"NaN impulse", "fake_tx_nan_impulse", "the model's AMI_Init impulse response holds nan at sample 5"},
      {"infinite waveform", "fake_tx_inf_wave", "the model's AMI_GetWave output holds inf at sample 1027"},
  };
  const std::string ami = Write("fake.ami", FakeAmi());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Expect_Refused(Run(Fixture(row.fixture) + " " + ami), 1, "", row.reason);
  }
}

// 1 MB of terminal control codes as AMI_parameters_out: shown, escaped and
// bounded to 4 KB, and said not to be a parameter string.
TEST_F(HostileFiles, GarbageParameterStringIsShownEscapedAndBounded) {
  const Outcome o =
      Run("--no-time-domain " + Fixture("fake_tx_garbage_params") + " " + Write("fake.ami", FakeAmi()));
  ASSERT_EQ(o.status, 0) << o.err;
  const std::size_t at = o.out.find("params out   ");
  ASSERT_NE(at, std::string::npos);
  const std::string line = o.out.substr(at, o.out.find('\n', at) - at);
  EXPECT_LT(line.size(), 4200u);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_NE(line.find("\\x1B[2J"), std::string::npos);
  EXPECT_NE(line.find("bytes in all)  [not a parenthesised parameter string]"), std::string::npos) << line;
  for (const char c : o.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << static_cast<int>(c);
}

// -o DIR: a file of amisim's names that amisim did not write is never
// replaced (the run stops before writing anything); amisim's own files of an
// earlier run are replaced whole, and no temporary file stays.
TEST_F(HostileFiles, OutputFolderKeepsFilesAmisimDidNotWrite) {
  const std::string ami = Write("fake.ami", FakeAmi());
  const std::string args = "--no-time-domain " + Fixture("fake_tx") + " " + ami;
  fs::create_directories(Path("out"));
  Write("out/pulse.csv", "precious\n");
  const Outcome refused = Run(args);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find(Path("out/pulse.csv") + " exists and was not written by amisim"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Slurp(Path("out/pulse.csv")), "precious\n");
  EXPECT_FALSE(fs::exists(Path("out/impulse.csv")));
  fs::remove(Path("out/pulse.csv"));

  ASSERT_EQ(Run(args).status, 0);
  std::ofstream(Path("out/impulse.csv"), std::ios::app) << "stale\n";
  ASSERT_EQ(Run(args).status, 0);  // its own earlier file: replaced whole
  EXPECT_EQ(Slurp(Path("out/impulse.csv")).find("stale"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(Path("out"))) {
    if (entry.path().filename() == ".amisim_files") continue;
    EXPECT_EQ(entry.path().extension(), ".csv") << entry.path();
  }
}

}  // namespace
}  // namespace corvane::amisim
