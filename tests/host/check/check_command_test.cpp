// `amisim check` as a user runs it: our transmitter passes every check, our
// receiver every check that applies but one (see its test), each
// stand-in model that breaks one rule fails exactly the checks for that rule,
// and bad input to the command ends it with status 2 and one line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "tests/common/text_files.h"
#include "tests/host/amisim_process.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

using testing::TempFile;
using testing::TempPath;

using corvane::testing_util::Slurp;
using testing::Outcome;

Outcome RunCheck(const std::string& args) { return testing::Run_Amisim_Process("check " + args); }

// The ids of the report lines with a verdict ("PASS  id  reason").
std::set<std::string> Ids_With(const std::string& out, const std::string& verdict) {
  std::set<std::string> ids;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(verdict + "  ", 0) != 0) continue;
    std::istringstream words(line.substr(verdict.size()));
    std::string id;
    words >> id;
    ids.insert(id);
  }
  return ids;
}

// How a crash of the model shows in a reason: the signal, or in a sanitizer
// build the sanitizer's report (which ends the child its own way) as the last
// output.
#if defined(AMISIM_MODEL_SANITIZED)
constexpr const char* kCrash = "; last output: ";
#else
constexpr const char* kCrash = "the process was killed by signal 11 (Segmentation fault)";
#endif

// The definition shared by the stand-in models of check_models.cpp.
std::string CheckModelAmi() {
  return R"((check_model
  (Reserved_Parameters
    (AMI_Version (Usage Info) (Type String) (Value "7.1"))
    (Init_Returns_Impulse (Usage Info) (Type Boolean) (Value True))
    (GetWave_Exists (Usage Info) (Type Boolean) (Value True))
    (Max_Init_Aggressors (Usage Info) (Type Integer) (Value 2))
    (Ignore_Bits (Usage Info) (Type Integer) (Value 4)))
  (Model_Specific
    (GAIN (Usage In) (Type Float) (Range 1.0 0.5 2.0))
    (POLE (Usage In) (Type Integer) (List 0 1 2) (Default 1))))
)";
}

// Every check passes but two, both warnings: the transmitter uses pre- and
// post-cursor settings past their Range as given (neither refused nor
// clamped); and it rounds bit_time / sample_interval to whole samples per bit
// (its documented behaviour), so at 25.6 its post-cursor lands a fraction of
// a UI, within two samples, from where the bit time puts it.
TEST(AmisimCheck, OurTransmitterPassesEveryCheck) {
  const std::string dir = TempPath("out");
  std::filesystem::remove_all(dir);
  const Outcome o = RunCheck("-o " + dir + " " + CORVANE_BINARY_DIR "/corvane_q4_vtr_ami_tx.ibs");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(Ids_With(o.out, "FAIL"), std::set<std::string>{}) << o.out;
  EXPECT_NE(o.out.find("ratio 25.6: cursor +1 of its pulse response lands 0.02"), std::string::npos) << o.out;
  EXPECT_EQ(Ids_With(o.out, "SKIP"), std::set<std::string>{}) << o.out;
  EXPECT_EQ(Ids_With(o.out, "WARN"), (std::set<std::string>{"settings_out_of_range", "odd_spb"})) << o.out;
  EXPECT_NE(o.out.find("within two samples"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("(neither refused nor clamped): TXPRECURSOR=-1, TXPRECURSOR=16"), std::string::npos)
      << o.out;
  EXPECT_EQ(Ids_With(o.out, "PASS").size(), 20u) << o.out;
  EXPECT_NE(o.out.find(" 20 passed, 0 failed, 0 skipped, 2 warned "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("kind     Tx: Model_type Output"), std::string::npos) << o.out;

  // check.csv: a header and one row per check, the same verdicts.
  std::ifstream csv(dir + "/check.csv");
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "id,family,verdict,seconds,reason,title");
  int rows = 0;
  while (std::getline(csv, line)) {
    ++rows;
    EXPECT_TRUE(line.find(",PASS,") != std::string::npos || line.rfind("settings_out_of_range,", 0) == 0 ||
                line.rfind("odd_spb,", 0) == 0)
        << line;
  }
  EXPECT_EQ(rows, 22);
  const std::string md = Slurp(dir + "/check.md");
  EXPECT_NE(md.find("# AMI model check: corvane_q4_vtr_ami_tx"), std::string::npos) << md;
  EXPECT_NE(md.find("| close_frees | contract | PASS |"), std::string::npos) << md;
  // flows_agree.csv: both pulse responses over the 2,048 rows of the impulse response.
  std::ifstream pulses(dir + "/flows_agree.csv");
  std::getline(pulses, line);
  EXPECT_EQ(line, "time_ps,statistical_mV,getwave_mV");
  rows = 0;
  while (std::getline(pulses, line)) ++rows;
  EXPECT_EQ(rows, 2048);
}

TEST(AmisimCheck, OurReceiverPassesTheChecksThatApply) {
  const std::string rx = CORVANE_BINARY_DIR "/corvane_ami_rx.ibs";
  // Into the folder of the transmitter's check: the flows_agree.csv that
  // check left is removed, since flows_agree does not apply here.
  const std::string dir = TempPath("out");
  ASSERT_LT(RunCheck("-o " + dir + " " + CORVANE_BINARY_DIR "/corvane_q4_vtr_ami_tx.ibs").status, 2);
  ASSERT_TRUE(std::filesystem::exists(dir + "/flows_agree.csv"));
  const Outcome o = RunCheck("-o " + dir + " " + rx);
  EXPECT_FALSE(std::filesystem::exists(dir + "/flows_agree.csv"));
  EXPECT_NE(o.out.find("kind     Rx: AMI_GetWave writes clock times"), std::string::npos) << o.out;
  // Its returned pulse at 25.6 samples per bit follows the bit time; the
  // 32-sample run it is held against places the DFE's taps on its own whole
  // samples, a fraction of a sample off, which the weak cursor +2 shows: a
  // warning within one sample. An unlisted CDR_MODE is taken as a mode of
  // its own (not as the first entry): a warning.
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_TRUE(Ids_With(o.out, "FAIL").empty()) << o.out;
  EXPECT_EQ(Ids_With(o.out, "WARN"), (std::set<std::string>{"odd_spb", "settings_out_of_range"})) << o.out;
  EXPECT_NE(o.out.find("ratio 25.6: cursor +2 of its pulse response lands 0.025 UI (0.65 samples)"),
            std::string::npos)
      << o.out;
  // Its DFE and clock recovery make it non-linear (the flows need not
  // agree), and adaptive: Ignore_Bits is measured by the clock's lock.
  EXPECT_EQ(Ids_With(o.out, "SKIP"), std::set<std::string>{"flows_agree"}) << o.out;
  EXPECT_NE(o.out.find("adaptive: clock recovery within 0.1 UI"), std::string::npos) << o.out;
  // With the DFE off and the clock free-running only the CTLE is left, a
  // linear filter whose two flows must agree and whose cursors at 25.6
  // samples per bit land where the 32-sample run's do.
  const Outcome linear = RunCheck("--set DFE_MODE=off --set CDR_MODE=fixed -o " + TempPath("out") + " " + rx);
  EXPECT_EQ(linear.status, 0) << linear.out;
  EXPECT_EQ(Ids_With(linear.out, "PASS").size(), 21u) << linear.out;
  EXPECT_TRUE(Ids_With(linear.out, "PASS").count("odd_spb")) << linear.out;
  EXPECT_EQ(Ids_With(linear.out, "WARN"), std::set<std::string>{"settings_out_of_range"}) << linear.out;
}

struct Misbehaving {
  const char* model;
  const char* kind;  // expected start of the kind line
  std::set<std::string> fails;
  const char* reason;  // in the first failing (or, with no failure, warning) line
  std::set<std::string> warns = {};
};

class AmisimCheckFixture : public ::testing::TestWithParam<Misbehaving> {};

TEST_P(AmisimCheckFixture, FailsExactlyTheChecksForItsFault) {
  const Misbehaving& c = GetParam();
  const std::string dir = TempPath("out");
  const Outcome o = RunCheck("-o " + dir + " " + testing::Fixture(c.model) + " " +
                             TempFile("check_model.ami", CheckModelAmi()));
  EXPECT_EQ(o.status, c.fails.empty() ? 0 : 1) << o.out << o.err;
  EXPECT_EQ(Ids_With(o.out, "FAIL"), c.fails) << o.out;
  const std::set<std::string> warned = Ids_With(o.out, "WARN");
  for (const std::string& w : c.warns) EXPECT_TRUE(warned.count(w)) << w << "\n" << o.out;
  EXPECT_NE(o.out.find(std::string("kind     ") + c.kind), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(c.reason), std::string::npos) << o.out;
  // No .ibs file: its check does not apply. A model that crashes in every
  // AMI_Init leaves nothing else to run.
  const std::set<std::string> skips = Ids_With(o.out, "SKIP");
  EXPECT_TRUE(skips.count("ibs_executable")) << o.out;
  if (std::string(c.model) != "check_init_crash") {
    EXPECT_EQ(skips.size(), 1u) << o.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AmisimCheckFixture,
    ::testing::Values(
        Misbehaving{"check_good", "Tx: no sign of a receiver", {}, "POLE -1 refused, 3 refused"},
        Misbehaving{"check_leak", "Tx", {"close_frees"}, "over 1000 cycles (bound 1024 KiB"},
        Misbehaving{"check_clock_overrun",
                    "Rx: AMI_GetWave writes clock times",
                    {"clock_times_guard"},
                    "wrote past the end of clock_times (33 entries for a block of 1024 samples): 1 entry "
                    "beyond it, 32 clock times before the first -1"},
        Misbehaving{"check_flows_disagree", "Tx", {"flows_agree"}, "differ by at most 0.1 of the peak"},
        Misbehaving{"check_init_crash", "Tx", {"init_defaults", "init_message"}, kCrash},
        Misbehaving{"check_empty_crash", "Tx", {"odd_param_strings"}, kCrash},
        Misbehaving{"check_writes_params", "Tx", {"init_defaults"}, "AMI_Init wrote into AMI_parameters_in"},
        Misbehaving{"check_unbalanced", "Tx", {"init_defaults"}, "does not read as a parameter tree: line 1"},
        // Cut to 25 samples per bit: its cursors land within two samples of
        // their time, a warning naming the cursor.
        Misbehaving{"check_rounds_ratio",
                    "Tx",
                    {},
                    "ratio 25.6: cursor +2 of its pulse response lands",
                    {"odd_spb"}}),
    [](const ::testing::TestParamInfo<Misbehaving>& p) { return std::string(p.param.model); });

struct AmiFault {
  const char* what;
  const char* from;  // text of CheckModelAmi() replaced ...
  const char* to;    // ... by this
  std::set<std::string> fails;
  const char* reason;
};

class AmisimCheckAmiFault : public ::testing::TestWithParam<AmiFault> {};

TEST_P(AmisimCheckAmiFault, FailsTheFileCheckForIt) {
  const AmiFault& c = GetParam();
  std::string ami = CheckModelAmi();
  const std::size_t at = ami.find(c.from);
  ASSERT_NE(at, std::string::npos) << c.from;
  ami.replace(at, std::string(c.from).size(), c.to);
  const Outcome o =
      RunCheck("-o " + TempPath("out") + " " + testing::Fixture("check_good") + " " + TempFile("m.ami", ami));
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_EQ(Ids_With(o.out, "FAIL"), c.fails) << c.what << "\n" << o.out;
  EXPECT_NE(o.out.find(c.reason), std::string::npos) << o.out;
}

const AmiFault kAmiFaults[] = {

    AmiFault{"Default on Out",
             "(Model_Specific",
             "(Model_Specific (LEVEL (Usage Out) (Type Float) (Range 0 0 1) (Default 0.5))",
             {"ami_out_defaults"},
             "Default on Out parameter LEVEL"},
    AmiFault{"Default outside",
             "(Range 1.0 0.5 2.0)",
             "(Range 1.0 0.5 2.0) (Default 3.0)",
             {"ami_range_defaults"},
             "GAIN: Default 3.0 out of range"},
    AmiFault{"reserved under Model_Specific",
             "(Model_Specific",
             "(Model_Specific (Modulation (Usage Info) (Type String) (Value \"NRZ\"))",
             {"ami_reserved"},
             "reserved parameter Modulation under Model_Specific"},
    AmiFault{"AMI_Version not first",
             "(AMI_Version (Usage Info) (Type String) (Value \"7.1\"))",
             "(Ignore_Bits2 (Usage Info) (Type Integer) (Value 4)) (AMI_Version (Usage Info) (Type String) "
             "(Value \"7.1\"))",
             {"ami_reserved"},
             "AMI_Version is not the first parameter"},
    AmiFault{"wrong type",
             "(Ignore_Bits (Usage Info) (Type Integer) (Value 4))",
             "(Ignore_Bits (Usage Info) (Type Float) (Value 4))",
             {"ami_reserved"},
             "Ignore_Bits has Type Float"},
    AmiFault{"syntax error", "(POLE (Usage In)", "(POLE (Usage In", {"ami_parses"}, "FAIL  ami_parses"}};

INSTANTIATE_TEST_SUITE_P(AmiFaults, AmisimCheckAmiFault, ::testing::ValuesIn(kAmiFaults),
                         [](const ::testing::TestParamInfo<AmiFault>& p) {
                           std::string name = p.param.what;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(AmisimCheck, CrashReportNamesTheLastStep) {
  const Outcome o = RunCheck("-o " + TempPath("out") + " " + testing::Fixture("check_empty_crash") + " " +
                             TempFile("check_model.ami", CheckModelAmi()));
#if defined(AMISIM_MODEL_SANITIZED)
  // The sanitizer's report of the crash is the last output.
  EXPECT_NE(o.out.find("SUMMARY: AddressSanitizer"), std::string::npos) << o.out;
#else
  EXPECT_NE(o.out.find("last output: defaults (check_model (GAIN 1.0) (POLE 1)) | AMI_parameters_in \"\""),
            std::string::npos)
      << o.out;
#endif
}

// An IBIS file with two models on the same library: --model picks one, and
// its Model_type decides the kind (an Rx gets the waveform after the channel).
// The second spells its platform as files in the field do: it passes
// ibs_executable all the same.
std::string TwoModelIbs(const std::string& ami) {
  const std::string lib = testing::Fixture("check_good");
  return "[IBIS Ver] 7.1\n[File Name] two.ibs\n"
         "[Model] first_tx\nModel_type Output\n[Algorithmic Model]\nExecutable Linux_gcc_64 " +
         lib + " " + ami +
         "\n[End Algorithmic Model]\n"
         "[Model] second_rx\nModel_type Input\n[Algorithmic Model]\nExecutable linux_gcc4.1.2_64 " +
         lib + " " + ami + "\n[End Algorithmic Model]\n[End]\n";
}

TEST(AmisimCheck, ModelOfTheIbsFileDecidesTxOrRx) {
  const std::string ami = TempFile("check_model.ami", CheckModelAmi());
  const std::string ibs = TempFile("two.ibs", TwoModelIbs(ami));
  for (const auto& [model, kind] :
       {std::pair<std::string, std::string>{"first_tx", "Tx: Model_type Output"},
        std::pair<std::string, std::string>{"second_rx", "Rx: Model_type Input"}}) {
    const Outcome o = RunCheck("--model " + model + " -o " + TempPath("out") + " " + ibs);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("kind     " + kind), std::string::npos) << o.out;
    EXPECT_EQ(Ids_With(o.out, "PASS").size(), 22u) << o.out;
  }
  const Outcome o = RunCheck("--model third -o " + TempPath("out") + " " + ibs);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("no [Model] named \"third\""), std::string::npos) << o.err;
}

// An AMI_GetWave the .ami does not declare is never called by a host: a
// warning, counted apart, and the run still passes.
TEST(AmisimCheck, UndeclaredGetWaveIsAWarning) {
  std::string ami = CheckModelAmi();
  const std::string from = "(GetWave_Exists (Usage Info) (Type Boolean) (Value True))";
  ami.replace(ami.find(from), from.size(), "(GetWave_Exists (Usage Info) (Type Boolean) (Value False))");
  const Outcome o =
      RunCheck("-o " + TempPath("out") + " " + testing::Fixture("check_good") + " " + TempFile("m.ami", ami));
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(Ids_With(o.out, "FAIL"), std::set<std::string>{}) << o.out;
  EXPECT_EQ(Ids_With(o.out, "WARN"), std::set<std::string>{"exports"}) << o.out;
  EXPECT_NE(o.out.find("but GetWave_Exists is False: hosts never call its AMI_GetWave"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find(" 1 warned "), std::string::npos) << o.out;
}

struct BadInput {
  const char* what;
  const char* args;  // %AMI%, %LIB%, %NOTLIB%, %OUT% replaced
  const char* reason;
};

class AmisimCheckBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(AmisimCheckBadInput, ExitsWithStatus2AndOneLine) {
  const BadInput& c = GetParam();
  std::string args = c.args;
  auto replace = [&](const std::string& key, const std::string& value) {
    for (std::size_t at; (at = args.find(key)) != std::string::npos;) args.replace(at, key.size(), value);
  };
  replace("%AMI%", TempFile("check_model.ami", CheckModelAmi()));
  replace("%LIB%", testing::Fixture("check_good"));
  replace("%NOTLIB%", TempFile("not_a_library.so", "plain text\n"));
  {
    // An MZ stub with a PE header for x86-64, a DLL.
    std::string pe(0x40 + 24, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x3C] = 0x40;
    pe.replace(0x40, 4, std::string("PE\0\0", 4));
    pe[0x44] = static_cast<char>(0x64);
    pe[0x45] = static_cast<char>(0x86);
    pe[0x40 + 23] = 0x20;
    replace("%DLL%", TempFile("model.dll", pe));
  }
  replace("%OUT%", TempPath("out"));
  const Outcome o = RunCheck(args);
  EXPECT_EQ(o.status, 2) << c.what << "\n" << o.out << o.err;
  EXPECT_EQ(o.out, "") << c.what;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_EQ(o.err.rfind("amisim check: ", 0), 0u) << o.err;
  EXPECT_NE(o.err.find(c.reason), std::string::npos) << c.what << ": " << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AmisimCheckBadInput,
    ::testing::Values(
        BadInput{"no model", "", "no model given"},
        BadInput{"missing ibs", "/nonexistent/model.ibs",
                 "cannot open IBIS file /nonexistent/model.ibs: No such file or directory"},
        BadInput{"missing ami", "%LIB% /nonexistent/model.ami", "cannot open .ami file"},
        BadInput{"missing library", "/nonexistent/model.so %AMI%",
                 "model library /nonexistent/model.so not found"},
        BadInput{"library that cannot load", "%NOTLIB% %AMI%", "cannot load "},
        BadInput{"a Windows DLL", "%DLL% %AMI%", "it is a 64-bit Windows library; run amisim.exe"},
        BadInput{"set out of range", "--set GAIN=5 %LIB% %AMI%", "--set GAIN=5: out of range"},
        BadInput{"unknown option", "--frobnicate %LIB% %AMI%", "unknown option --frobnicate (see"},
        BadInput{"misspelt option", "--timout 5 %LIB% %AMI%",
                 "unknown option --timout; did you mean --timeout? (see amisim check --help)"},
        BadInput{"bad timeout", "--timeout soon %LIB% %AMI%", "--timeout needs seconds"},
        BadInput{"report folder is a file", "-o %NOTLIB% %LIB% %AMI%", ": Not a directory"}),
    [](const ::testing::TestParamInfo<BadInput>& p) {
      std::string name = p.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace corvane::amisim
