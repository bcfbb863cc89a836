// amisim as a user runs it: exit status, one-line reasons, the summary and
// the files.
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

#include "host/analysis/statistical_eye.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

using testing::FakeAmi;
using testing::Fixture;
using testing::TempFile;
using testing::TempPath;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs amisim with the arguments (already shell-quoted where needed).
Outcome RunAmisim(const std::string& args) {
  const std::string out = TempFile("stdout", "");
  const std::string err = TempFile("stderr", "");
  const std::string cmd = std::string(AMISIM_EXE) + " " + args + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = Slurp(out);
  o.err = Slurp(err);
  return o;
}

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
  const Outcome o = RunAmisim(args);
  EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_EQ(o.err.rfind("amisim: ", 0), 0u) << o.err;
  EXPECT_NE(o.err.find(c.reason), std::string::npos) << c.what << ": " << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AmisimRefusal,
    ::testing::Values(
        Refusal{"no model", "", 2, "no model given"},
        Refusal{"unknown option", "--frobnicate %LIB% %AMI%", 2, "unknown option --frobnicate"},
        Refusal{"bad number", "--bits many %LIB% %AMI%", 2, "--bits needs a whole number"},
        Refusal{"bad PRBS", "--prbs 8 %LIB% %AMI%", 2, "--prbs must be one of"},
        Refusal{"missing .ibs", "/nonexistent/model.ibs", 2, "cannot open IBIS file /nonexistent/model.ibs"},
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
        Refusal{"BER of 0.5", "--ber 0.5 %LIB% %AMI%", 2, "--ber must lie in (0, 0.5), not 0.5"},
        Refusal{"BER of 0", "--ber 0 %LIB% %AMI%", 2, "--ber must lie in (0, 0.5), not 0"},
        Refusal{"unknown modulation", "--modulation pam8 %LIB% %AMI%", 2,
                "--modulation must be nrz or pam4, not \"pam8\""},
        Refusal{"aggressor phase", "--aggressor-phase 0.3 %LIB% %AMI%", 2,
                "--aggressor-phase takes only \"any\""}),
    [](const ::testing::TestParamInfo<Refusal>& p) {
      std::string name = p.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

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
  std::filesystem::remove_all(dir);
  const Outcome o =
      RunAmisim("--bits 3000 --loss-db 8 --noise-mv 6 --rj-ps 1.5 --dj-ps 5 --dcd-ps 1 --ber 1e-9 " +
                std::string("--random-bits -o ") + dir + " " + Fixture("fake_tx") + " " +
                TempFile("fake.ami", FakeAmi()));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("statistical eye at BER 1e-09"), std::string::npos) << o.out;
  for (const char* f : {"bathtub.csv", "ber_contour.csv", "bathtub_time_domain.csv"}) {
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + f)) << f;
  }
  std::map<std::string, double> summary;
  {
    std::ifstream in(dir + "/summary.csv");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] != '"') continue;
      const std::size_t close = line.find('"', 1);
      const std::string name = line.substr(1, close - 1);
      const std::size_t value = line.find(',', line.find(',', close) + 1);
      summary[name] = std::strtod(line.c_str() + value + 1, nullptr);
    }
  }
  std::vector<double> pulse;
  {
    std::ifstream in(dir + "/pulse.csv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
      pulse.push_back(std::strtod(line.c_str() + line.rfind(',') + 1, nullptr) * 1e-3);
  }
  StatEyeOptions options;
  options.noise_rms = 6e-3;
  options.rj_rms = 1.5e-12;
  options.dj_pp = 5e-12;
  options.dcd = 1e-12;
  options.ber_target = 1e-9;
  const StatEyeResult r = Analyse_Statistical_Eye(pulse, {}, 32, 100e-12, options);
  ASSERT_GT(r.eye_height_ber, 0.0);
  EXPECT_NEAR(summary.at("eye height at BER"), r.eye_height_ber * 1e3, 1e-4);
  EXPECT_NEAR(summary.at("eye width at BER"), r.eye_width_ber * 1e12, 1e-3);
  EXPECT_NEAR(summary.at("COM"), r.com_db, 1e-5);
  EXPECT_EQ(summary.at("BER target"), 1e-9);
  EXPECT_TRUE(summary.count("BER at the best phase, time domain"));
  // PAM4 reports its three eyes' worst.
  const Outcome pam4 = RunAmisim("--no-time-domain --modulation pam4 --noise-mv 2 -o " + dir + " " +
                                 Fixture("fake_tx") + " " + TempFile("fake.ami", FakeAmi()));
  ASSERT_EQ(pam4.status, 0) << pam4.err;
  EXPECT_NE(pam4.out.find("PAM4, worst of three eyes"), std::string::npos) << pam4.out;
}

}  // namespace
}  // namespace corvane::amisim
