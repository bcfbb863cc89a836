// amisim as a user runs it: exit status, one-line reasons, the summary and
// the files.
#include "host/cli/amisim_command.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "host/analysis/statistical_eye.h"
#include "host/link/link_options.h"
#include "host/models/closest_word.h"
#include "tests/common/text_files.h"
#include "tests/host/amisim_process.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

using testing::FakeAmi;
using testing::Fixture;
using testing::TempFile;
using testing::TempPath;

using corvane::testing_util::Slurp;
using testing::Outcome;

// Runs amisim with the arguments (already shell-quoted where needed).
Outcome RunAmisim(const std::string& args) { return testing::Run_Amisim_Process(args); }

struct Refusal {
  const char* what;
  const char* args;  // "%LIB%", "%AMI%", "%BADAMI%", "%OUT%" are replaced
  int status;
  const char* reason;
};

class AmisimRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(AmisimRefusal, ExitsNonZeroWithOneLineReason) {
  const Refusal& c = GetParam();
  std::string args = c.args;
  auto replace = [&](const std::string& key, const std::string& value) {
    for (std::size_t at; (at = args.find(key)) != std::string::npos;) args.replace(at, key.size(), value);
  };
  replace("%LIB%", Fixture("fake_tx"));
  replace("%NOCLOSE%", Fixture("fake_tx_no_close"));
  replace("%REFUSES%", Fixture("fake_tx_refuses"));
  replace("%AMI%", TempFile("fake.ami", FakeAmi()));
  replace("%BADAMI%", TempFile("bad.ami", "(fake_tx (Reserved_Parameters (AMI_Version (Usage Info)"));
  replace("%OUT%", TempPath("out"));
  replace("%AFILE%", TempFile("afile.txt", "not a folder\n"));
  const Outcome o = RunAmisim(args);
  EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_EQ(o.err.rfind("amisim: ", 0), 0u) << o.err;
  EXPECT_NE(o.err.find(c.reason), std::string::npos) << c.what << ": " << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AmisimRefusal,
    ::testing::Values(
        Refusal{"no model", "", 2,
                "no model given: amisim MODEL.ibs, or amisim LIBRARY.so MODEL.ami (see amisim --help)"},
        Refusal{"unknown option", "--frobnicate %LIB% %AMI%", 2,
                "unknown option --frobnicate (see amisim --help)"},
        Refusal{"misspelt option", "--nois-mv 2 %LIB% %AMI%", 2,
                "unknown option --nois-mv; did you mean --noise-mv? (see amisim --help)"},
        Refusal{"misspelt command", "chek %LIB%", 2,
                "unknown command chek; did you mean check? (see amisim --help)"},
        Refusal{"bad number", "--bits many %LIB% %AMI%", 2, "--bits needs a whole number"},
        Refusal{"bad PRBS", "--prbs 8 %LIB% %AMI%", 2, "--prbs must be one of"},
        Refusal{"missing .ibs", "/nonexistent/model.ibs", 2,
                "cannot open IBIS file /nonexistent/model.ibs: No such file or directory"},
        Refusal{"missing .ami", "%LIB% /nonexistent/model.ami", 2, "cannot open .ami file"},
        Refusal{"unparsable .ami", "%LIB% %BADAMI%", 2, "cannot use"},
        Refusal{"missing library", "/nonexistent/model.so %AMI%", 2,
                "model library /nonexistent/model.so not found"},
        Refusal{"missing entry point", "%NOCLOSE% %AMI%", 2, "does not export AMI_Close"},
        Refusal{"value out of range", "--set GAIN=5 %LIB% %AMI%", 2,
                "--set GAIN=5: out of range (allowed: 0.5 to 2.0)"},
        Refusal{"unknown parameter", "--set NOPE=1 %LIB% %AMI%", 2,
                "--set NOPE: no such Model_Specific parameter (settable: GAIN)"},
        Refusal{"bad --set", "--set GAIN %LIB% %AMI%", 2, "--set needs NAME=VALUE"},
        Refusal{"model refuses", "%REFUSES% %AMI% -o %OUT%", 1, "fake refusal"},
        Refusal{"too few bits", "--bits 10 %LIB% %AMI% -o %OUT%", 2, "no bit reached the eye"},
        Refusal{"missing impulse file", "--impulse /nonexistent/h.txt %LIB% %AMI%", 2,
                "cannot open impulse file"},
        Refusal{"negative noise", "--noise-mv -1 %LIB% %AMI%", 2, "--noise-mv must lie in 0 .."},
        Refusal{"NaN jitter", "--rj-ps nan %LIB% %AMI%", 2, "--rj-ps needs a number"},
        Refusal{"negative DCD", "--dcd-ps -0.5 %LIB% %AMI%", 2, "--dcd-ps must lie in 0 .."},
        Refusal{"Dj beyond half a UI", "--dj-ps 51 %LIB% %AMI%", 2,
                "--dj-ps 51 is beyond half a UI (50 ps at 10 Gb/s)"},
        Refusal{"DCD beyond half a UI", "--bit-rate 25 --dcd-ps 21 %LIB% %AMI%", 2,
                "--dcd-ps 21 is beyond half a UI (20 ps at 25 Gb/s)"},
        Refusal{"receiver Dj beyond half a UI", "--rx-dj-ps 60 %LIB% %AMI%", 2,
                "--rx-dj-ps 60 is beyond half a UI"},
        Refusal{"Rj beyond half a UI", "--rj-ps 50.5 %LIB% %AMI%", 2,
                "--rj-ps 50.5 is beyond half a UI (50 ps at 10 Gb/s)"},
        Refusal{"receiver Rj beyond half a UI", "--rx-rj-ps 1e6 %LIB% %AMI%", 2,
                "--rx-rj-ps 1e+06 is beyond half a UI"},
        Refusal{"Sj without its frequency", "--sj-ps 3 %LIB% %AMI%", 2, "--sj-ps needs --sj-mhz"},
        Refusal{"negative Sj", "--sj-ps -3 --sj-mhz 10 %LIB% %AMI%", 2, "--sj-ps must lie in 0 .."},
        Refusal{"infinite receiver Rj", "--rx-rj-ps inf %LIB% %AMI%", 2, "--rx-rj-ps needs a number"},
        Refusal{"zero Sj frequency", "--sj-ps 3 --sj-mhz 0 %LIB% %AMI%", 2, "--sj-mhz must lie in"},
        Refusal{"unknown jitter model", "--jitter-model both %LIB% %AMI%", 2,
                "--jitter-model must be edge or phase, not \"both\""},
        Refusal{"BER of 0.5", "--ber 0.5 %LIB% %AMI%", 2, "--ber must lie in (0, 0.5), not 0.5"},
        Refusal{"BER of 0", "--ber 0 %LIB% %AMI%", 2, "--ber must lie in (0, 0.5), not 0"},
        Refusal{"unknown modulation", "--modulation pam8 %LIB% %AMI%", 2,
                "--modulation must be nrz or pam4, not \"pam8\""},
        Refusal{"aggressor phase", "--aggressor-phase 0.3 %LIB% %AMI%", 2,
                "--aggressor-phase takes only \"any\""},
        Refusal{"output folder is a file", "-o %AFILE% %LIB% %AMI%", 2, "afile.txt: Not a directory"},
        Refusal{"output folder under a file", "-o %AFILE%/run %LIB% %AMI%", 2,
                "afile.txt/run: " /* then the file in the way */}),
    [](const ::testing::TestParamInfo<Refusal>& p) {
      std::string name = p.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// A run refused for a file in the way writes nothing (no list, no header
// printed); a run into the folder of an earlier run of another kind leaves
// no file of that run behind.
TEST(Amisim, RefusedRunWritesNothingAndTheFolderHoldsOneRunsFiles) {
  const std::string dir = TempPath("out");
  const std::string model = Fixture("fake_tx") + " " + TempFile("fake.ami", FakeAmi());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/eye.csv") << "someone else's\n";
  const Outcome refused = RunAmisim("--bits 400 -o " + dir + " " + model);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find(dir + "/eye.csv exists and was not written by amisim"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/.amisim_files"));
  EXPECT_EQ(Slurp(dir + "/eye.csv"), "someone else's\n");

  std::filesystem::remove(dir + "/eye.csv");
  ASSERT_EQ(RunAmisim("--bits 400 -o " + dir + " " + model).status, 0);
  ASSERT_TRUE(std::filesystem::exists(dir + "/eye.csv"));
  const Outcome statistical = RunAmisim("--no-time-domain -o " + dir + " " + model);
  ASSERT_EQ(statistical.status, 0) << statistical.err;
  for (const char* gone : {"eye.csv", "waveform.csv", "bathtub_time_domain.csv"}) {
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + gone)) << gone;
    EXPECT_EQ(Slurp(dir + "/.amisim_files").find(gone), std::string::npos) << gone;
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/summary.csv"));
  std::filesystem::remove_all(dir);
}

// The options a mistyped one is matched against are the ones the manual's
// OPTIONS section names, no more and no fewer; and every one of them is read by the parser
// (none refused as unknown).
TEST(Amisim, TheManualAndTheParserKnowTheSameOptions) {
  const std::string page = Help_Text();
  const std::size_t from = page.find("\nOPTIONS\n"), to = page.find("\nOUTPUT\n");
  ASSERT_LT(from, to);
  std::vector<std::string> manual = Long_Options(std::string_view(page).substr(from, to - from));
  std::vector<std::string> parser = Link_Option_Names();
  std::sort(manual.begin(), manual.end());
  std::sort(parser.begin(), parser.end());
  EXPECT_EQ(manual, parser);
  for (const std::string& name : parser) {
    const char* argv[] = {"amisim", name.c_str(), "1", "model.ibs"};
    try {
      Parse_Command_Line(4, argv);
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()).find("unknown option"), std::string::npos) << name << ": " << e.what();
    }
  }
}

TEST(Amisim, HelpReadsLikeAManualPage) {
  const Outcome o = RunAmisim("--help");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  for (const char* section :
       {"NAME\n", "SYNOPSIS\n", "DESCRIPTION\n", "OPTIONS\n", "EXIT STATUS\n", "EXAMPLES\n"}) {
    EXPECT_NE(o.out.find(section), std::string::npos) << section;
  }
}

TEST(Amisim, RunPrintsTheSummaryAndWritesTheFiles) {
  const std::string dir = TempPath("out");
  std::filesystem::remove_all(dir);
  const Outcome o = RunAmisim("--bits 400 --set GAIN=1.5 -o " + dir + " " + Fixture("fake_tx") + " " +
                              TempFile("fake.ami", FakeAmi()));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");  // no progress bar: standard error is not a terminal
  EXPECT_NE(o.out.find("params in    (fake_tx (GAIN 1.5))"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("message      (fake_tx (GAIN 1.5))"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("eye height, time domain [mV]"), std::string::npos) << o.out;
  for (const char* f :
       {"impulse.csv", "pulse.csv", "waveform.csv", "eye.csv", "eye_opening.csv", "summary.csv"}) {
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + f)) << f;
  }
  // pulse.csv: a header and one row per sample, times in ps.
  std::ifstream pulse(dir + "/pulse.csv");
  std::string header;
  std::getline(pulse, header);
  EXPECT_EQ(header, "time_ps,channel_mV,channel_tx_mV");
  std::string row;
  std::getline(pulse, row);
  std::getline(pulse, row);
  EXPECT_EQ(row.rfind("3.125,", 0), 0u) << row;
}

// The statistical eye's rows in summary.csv are the engine's results on the
// link pulse that pulse.csv holds; its files are there.
TEST(Amisim, StatisticalEyeAtBerGoesIntoTheSummaryAndItsFiles) {
  const std::string dir = TempPath("out");
  auto summary_of = [&]() {
    std::map<std::string, double> summary;
    std::ifstream in(dir + "/summary.csv");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] != '"') continue;
      const std::size_t close = line.find('"', 1);
      const std::string name = line.substr(1, close - 1);
      const std::size_t value = line.find(',', line.find(',', close) + 1);
      summary[name] = std::strtod(line.c_str() + value + 1, nullptr);
    }
    return summary;
  };
  // The default edge model, then phase mixing with Sj and the receiver's
  // clock jitter: each run's summary is the engine's result with its options.
  struct Run {
    std::string args;
    StatEyeOptions options;
  };
  StatEyeOptions edge;
  edge.noise_rms = 6e-3;
  edge.rj_rms = 1.5e-12;
  edge.dj_pp = 5e-12;
  edge.dcd = 1e-12;
  edge.ber_target = 1e-9;
  StatEyeOptions phase = edge;
  phase.jitter_model = JitterModel::phase;
  phase.sj = 2e-12;
  phase.sj_frequency = 300e6;
  phase.rx_rj_rms = 0.5e-12;
  const std::vector<Run> runs = {
      {"", edge}, {"--jitter-model phase --sj-ps 2 --sj-mhz 300 --rx-rj-ps 0.5 --no-time-domain ", phase}};
  for (const Run& run : runs) {
    std::filesystem::remove_all(dir);
    const Outcome o =
        RunAmisim("--bits 3000 --loss-db 8 --noise-mv 6 --rj-ps 1.5 --dj-ps 5 --dcd-ps 1 --ber 1e-9 " +
                  run.args + std::string("--random-bits -o ") + dir + " " + Fixture("fake_tx") + " " +
                  TempFile("fake.ami", FakeAmi()));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("statistical eye at BER 1e-09"), std::string::npos) << o.out;
    for (const char* f : {"bathtub.csv", "ber_contour.csv"}) {
      EXPECT_TRUE(std::filesystem::exists(dir + "/" + f)) << f;
    }
    const std::map<std::string, double> summary = summary_of();
    std::vector<double> pulse;
    {
      std::ifstream in(dir + "/pulse.csv");
      std::string line;
      std::getline(in, line);
      while (std::getline(in, line))
        pulse.push_back(std::strtod(line.c_str() + line.rfind(',') + 1, nullptr) * 1e-3);
    }
    const StatEyeResult r = Analyse_Statistical_Eye(pulse, {}, 32, 100e-12, run.options);
    ASSERT_GT(r.eye_height_ber, 0.0);
    EXPECT_NEAR(summary.at("eye height at BER"), r.eye_height_ber * 1e3, 1e-4) << run.args;
    EXPECT_NEAR(summary.at("eye width at BER"), r.eye_width_ber * 1e12, 1e-3) << run.args;
    EXPECT_NEAR(summary.at("COM"), r.com_db, 1e-5) << run.args;
    EXPECT_EQ(summary.at("BER target"), 1e-9);
    if (run.args.empty()) {
      EXPECT_TRUE(std::filesystem::exists(dir + "/bathtub_time_domain.csv"));
      EXPECT_TRUE(summary.count("BER at the best phase, time domain"));
    }
  }
  // PAM4 reports its three eyes' worst.
  const Outcome pam4 = RunAmisim("--no-time-domain --modulation pam4 --noise-mv 2 -o " + dir + " " +
                                 Fixture("fake_tx") + " " + TempFile("fake.ami", FakeAmi()));
  ASSERT_EQ(pam4.status, 0) << pam4.err;
  EXPECT_NE(pam4.out.find("PAM4, worst of three eyes"), std::string::npos) << pam4.out;
  // With the time domain, it sends PAM4 too: symbol and bit errors per phase.
  const Outcome pam4_td = RunAmisim("--bits 3000 --modulation pam4 --noise-mv 2 -o " + dir + " " +
                                    Fixture("fake_tx") + " " + TempFile("fake.ami", FakeAmi()));
  ASSERT_EQ(pam4_td.status, 0) << pam4_td.err;
  EXPECT_NE(pam4_td.out.find("symbols (SER"), std::string::npos) << pam4_td.out;
  std::ifstream td(dir + "/bathtub_time_domain.csv");
  std::string header;
  std::getline(td, header);
  EXPECT_EQ(header, "phase_ui,errors,bits,ber,bit_errors,bit_ber");
}

// The modulation is --modulation's, else the model's declared Modulation; a
// model declared NRZ driven with PAM4 gets one warning line.
TEST(Amisim, ModulationComesFromTheOptionElseTheModel) {
  const std::string dir = TempPath("out");
  std::string ami = FakeAmi();
  const std::string reserved = "(Reserved_Parameters";
  auto declaring = [&](const std::string& modulation) {
    std::string text = ami;
    text.insert(text.find(reserved) + reserved.size(),
                "\n    (Modulation (Usage Info) (Type String) (Value \"" + modulation + "\"))");
    return TempFile("fake_" + modulation + ".ami", text);
  };
  const std::string base = "--bits 3000 --noise-mv 2 -o " + dir + " " + Fixture("fake_tx") + " ";
  const Outcome pam4 = RunAmisim(base + declaring("PAM4"));
  ASSERT_EQ(pam4.status, 0) << pam4.err;
  EXPECT_NE(pam4.out.find("PAM4, worst of three eyes"), std::string::npos) << pam4.out;
  EXPECT_EQ(pam4.err, "");
  const Outcome forced = RunAmisim("--modulation pam4 " + base + declaring("NRZ"));
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(forced.out.find("PAM4, worst of three eyes"), std::string::npos);
  EXPECT_EQ(std::count(forced.err.begin(), forced.err.end(), '\n'), 1) << forced.err;
  EXPECT_NE(forced.err.find("declares Modulation NRZ; --modulation pam4 drives it as a linear transmitter"),
            std::string::npos)
      << forced.err;
  const Outcome nrz = RunAmisim("--modulation nrz " + base + declaring("PAM4"));
  ASSERT_EQ(nrz.status, 0) << nrz.err;
  EXPECT_NE(nrz.out.find("(NRZ,"), std::string::npos) << nrz.out;
}

}  // namespace
}  // namespace corvane::amisim
