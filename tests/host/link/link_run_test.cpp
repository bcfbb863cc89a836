#include "host/link/link_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

using testing::FakeAmi;
using testing::Fixture;
using testing::TempFile;

std::string TwoColumns(int samples, double dt) {
  std::string text = "# time [s], impulse response [V/s]\n";
  char line[64];
  for (int k = 0; k < samples; ++k) {
    std::snprintf(line, sizeof line, "%.9e,%g\n", k * dt, k == 5 ? 1.0 / dt : 0.0);
    text += line;
  }
  return text;
}

TEST(MakeLink, BuiltInLineFollowsTheOptions) {
  Options o;
  o.loss_db = 12.5;
  o.channel_ui = 20;
  o.samples_per_bit = 16;
  o.bit_rate = 25e9;
  std::string description;
  const LinkSetup link = Make_Link(o, description);
  EXPECT_EQ(link.samples_per_bit, 16);
  EXPECT_DOUBLE_EQ(link.bit_time, 40e-12);
  EXPECT_EQ(link.channel.size(), 320u);
  EXPECT_NE(description.find("12.5 dB at 12.5 GHz"), std::string::npos) << description;
}

TEST(MakeLink, TwoColumnFileSetsTheSamplesPerBit) {
  Options o;
  o.impulse_file = TempFile("h.csv", TwoColumns(64, 100e-12 / 16));
  std::string description;
  const LinkSetup link = Make_Link(o, description);
  EXPECT_EQ(link.samples_per_bit, 16);
  ASSERT_EQ(link.channel.size(), 64u);
  EXPECT_DOUBLE_EQ(link.channel[5], 16.0 / 100e-12);
  EXPECT_NE(description.find("64 samples of 6.25 ps"), std::string::npos) << description;
}

TEST(MakeLink, FileWhoseTimeStepDoesNotFitTheBitIsRefused) {
  Options o;
  o.impulse_file = TempFile("h.csv", TwoColumns(64, 100e-12 / 16.5));
  std::string description;
  EXPECT_THROW(Make_Link(o, description), RunError);
  // A whole number of samples, but not the one asked for.
  o.impulse_file = TempFile("h2.csv", TwoColumns(64, 100e-12 / 16));
  o.samples_per_bit = 32;
  o.samples_per_bit_given = true;
  try {
    Make_Link(o, description);
    FAIL() << "accepted";
  } catch (const RunError& e) {
    EXPECT_NE(std::string(e.what()).find("gives 16 samples per bit, not the 32 asked for"), std::string::npos)
        << e.what();
  }
}

TEST(MakeLink, OneColumnFileTakesTheBitTimeOverSamplesPerBit) {
  Options o;
  o.impulse_file = TempFile("h.txt", "0\n0\n3.2e11\n0\n0\n0\n0\n0\n0\n0\n");
  o.samples_per_bit = 8;
  std::string description;
  const LinkSetup link = Make_Link(o, description);
  EXPECT_EQ(link.samples_per_bit, 8);
  EXPECT_EQ(link.channel.size(), 10u);
}

TEST(LoadModel, ReadsTheLibraryAndAmiFileNamedByTheIbsFileBesideIt) {
  const std::string ami = TempFile("fake.ami", FakeAmi());
  const std::string ami_name = ami.substr(ami.rfind('/') + 1);
  // The .ibs names the fixture by an absolute path and the .ami by a name
  // relative to the .ibs file's folder.
  const std::string ibs =
      TempFile("fake.ibs",
               "[IBIS Ver] 7.1\n[Model] fake\nModel_type Output\n[Algorithmic Model]\n"
               "Executable Linux_gcc_64 " +
                   Fixture("fake_tx") + " " + ami_name + "\n[End Algorithmic Model]\n[End]\n");
  Options o;
  o.ibs_file = ibs;
  const LoadedModel m = Load_Model(o);
  EXPECT_EQ(m.ami_path, ami);
  EXPECT_EQ(m.definition.root_name, "fake_tx");
  EXPECT_NE(m.library, nullptr);
  o.platform = "Windows_VisualStudio_64";
  EXPECT_THROW(Load_Model(o), RunError);
}

// The values only the host knows go to the model in AMI_parameters_in: the
// library's folder and file, the [Model], and the component and signal of
// the pin that uses it.
TEST(LoadModel, SuppliesTheReservedValuesTheHostKnows) {
  std::string text = FakeAmi();
  text.insert(text.find("(Ignore_Bits"),
              "(DLL_Path (Usage In) (Type String)) (DLL_ID (Usage In) (Type String)) "
              "(Model_Name (Usage In) (Type String)) (Component_Name (Usage In) (Type String) (Value \"x\")) "
              "(Signal_Name (Usage In) (Type String))\n    ");
  const std::string ami = TempFile("host.ami", text);
  const std::string ibs = TempFile(
      "host.ibs",
      "[IBIS Ver] 7.1\n[Component] serdes_a\n[Pin] signal_name model_name\n1 TX_P fake\n2 TX_N fake\n"
      "[Model] fake\nModel_type Output\n[Algorithmic Model]\nExecutable linux_gcc_64 " +
          Fixture("fake_tx") + " " + ami.substr(ami.rfind('/') + 1) + "\n[End Algorithmic Model]\n[End]\n");
  Options o;
  o.ibs_file = ibs;
  const LoadedModel m = Load_Model(o);
  const std::string folder = std::string(AMISIM_FIXTURE_DIR);
  EXPECT_EQ(Checked_Parameters_In(m.definition, {}, m.supplied),
            "(fake_tx (DLL_Path \"" + folder +
                "\") (DLL_ID \"fake_tx.so\") (Model_Name \"fake\") "
                "(Component_Name \"serdes_a\") (Signal_Name \"TX_P\") (GAIN 1.0))");
}

// The whole run's printed text.
std::string Run_Text(const Options& o) {
  std::FILE* out = std::tmpfile();
  Run_Amisim(o, out, stderr);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

// The rest of the line that starts with label.
std::string Line_After(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return "(no line " + label + ")";
  const std::size_t end = text.find('\n', at);
  return text.substr(at + label.size(), end - at - label.size());
}

// Jitter, noise and PAM4 declared in the .ami give the statistical eye and
// the time domain the command line's same values give; both together add
// (rms values in quadrature: 3 and 4 ps make 5). The report names where each
// came from.
TEST(DeclaredImpairments, CountAsTheSameCommandLineOptions) {
  auto ami = [](const std::string& reserved) {
    std::string text = FakeAmi();
    text.insert(text.find("(Ignore_Bits"), reserved + "\n    ");
    return TempFile("declared.ami", text);
  };
  Options o;
  o.library = Fixture("fake_tx");
  o.bits = 3000;
  o.progress = false;
  o.out_dir = testing::TempPath("out");
  o.ami_file =
      ami("(Tx_Rj (Usage Info) (Type Float) (Value 3e-12)) (Tx_Dj (Usage Info) (Type UI) (Value 0.02)) "
          "(Rx_GaussianNoise (Usage Info) (Type Float) (Value 4e-3)) (Modulation (Usage Info) (Type String) "
          "(Value "
          "\"PAM4\")) (Ts4file (Usage Info) (Type Tstonefile) (Value \"pkg.s4p\"))");
  const std::string declared = Run_Text(o);
  EXPECT_NE(declared.find("declared     Tx_Rj 3 ps rms (the .ami's) [transmitter]"), std::string::npos)
      << declared;
  EXPECT_NE(declared.find("declared     Tx_Dj 4 ps Dj peak to peak (the .ami's) [transmitter]"),
            std::string::npos);
  EXPECT_NE(declared.find("note         reserved parameters read, not used: Ts4file [transmitter]"),
            std::string::npos)
      << declared;

  o.ami_file = ami("");
  o.rj_rms = 3e-12;
  o.dj_pp = 4e-12;
  o.noise_rms = 4e-3;
  o.levels = 4;
  const std::string given = Run_Text(o);
  for (const char* label :
       {"eye height at BER [mV]", "eye width at BER [ps]", "time domain at that phase:"}) {
    EXPECT_EQ(Line_After(declared, label), Line_After(given, label)) << label;
  }
  EXPECT_NE(Line_After(declared, "statistical eye at BER").find("PAM4"), std::string::npos) << declared;

  o.ami_file = ami("(Tx_Rj (Usage Info) (Type Float) (Value 4e-12))");
  o.dj_pp = 0.0;
  o.noise_rms = 0.0;
  o.levels = 2;
  const std::string both = Run_Text(o);
  o.ami_file = ami("");
  o.rj_rms = 5e-12;
  EXPECT_EQ(Line_After(both, "eye width at BER [ps]"), Line_After(Run_Text(o), "eye width at BER [ps]"));
  EXPECT_NE(Line_After(both, "in force     ").find("Rj 5 ps rms"), std::string::npos) << both;
}

// A PAM4 model's declared thresholds are the time domain's slicers: at the
// statistical eye's own values the run is the same; an upper slicer next to
// the top level makes errors; slicers that would not ascend are set aside
// with a warning. The report says where each slicer came from.
TEST(DeclaredImpairments, Pam4ThresholdsAreTheTimeDomainsSlicers) {
  auto ami = [](const std::string& reserved) {
    std::string text = FakeAmi();
    text.insert(text.find("(Ignore_Bits"),
                "(Modulation (Usage Info) (Type String) (Value \"PAM4\")) " + reserved + "\n    ");
    return TempFile("pam4.ami", text);
  };
  auto threshold = [](const char* name, double v) {
    return std::string("(") + name + " (Usage Info) (Type Float) (Value " + std::to_string(v) + ")) ";
  };
  Options o;
  o.library = Fixture("fake_tx");
  o.bits = 3000;
  o.progress = false;
  o.loss_db = 3.0;
  o.noise_rms = 5e-3;
  o.out_dir = testing::TempPath("out");
  o.ami_file = ami("");
  const std::string own = Run_Text(o);
  const std::string note = Line_After(own, "note         PAM4 slicers of the time domain ");
  ASSERT_NE(note.find("(lower the statistical eye's, center the statistical eye's, upper the statistical "
                      "eye's)"),
            std::string::npos)
      << own;
  double v[3] = {0.0, 0.0, 0.0};
  ASSERT_EQ(std::sscanf(note.c_str(), "%lf, %lf, %lf mV", &v[0], &v[1], &v[2]), 3) << note;
  const std::string errors = Line_After(own, "time domain at that phase:");
  ASSERT_NE(errors.find(" 0 symbol errors"), std::string::npos) << own;

  struct Case {
    std::string reserved;
    bool same;
    const char* report;
  } const cases[] = {
      {threshold("PAM4_LowerThreshold", v[0] * 1e-3) + threshold("PAM4_CenterThreshold", v[1] * 1e-3) +
           threshold("PAM4_UpperThreshold", v[2] * 1e-3),
       true, "(lower the model's, center the model's, upper the model's)"},
      {threshold("PAM4_UpperThreshold", 0.98 * v[2] * 1.5e-3), false,
       "(lower the statistical eye's, center the statistical eye's, upper the model's)"},
      {threshold("PAM4_CenterThreshold", 2.0 * v[2] * 1e-3), true,
       "warning      the model's PAM4 thresholds with the statistical eye's give slicers"},
  };
  for (const Case& c : cases) {
    o.ami_file = ami(c.reserved);
    const std::string text = Run_Text(o);
    EXPECT_NE(text.find(c.report), std::string::npos) << c.reserved << "\n" << text;
    EXPECT_EQ(Line_After(text, "time domain at that phase:") == errors, c.same) << c.reserved << "\n" << text;
    EXPECT_EQ(text.find("PAM4_UpperThreshold ["), std::string::npos) << text;  // never unused
  }
}

}  // namespace
}  // namespace corvane::amisim
