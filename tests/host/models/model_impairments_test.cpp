// Reserved parameters of the standard as foreign models declare them: every
// format and type read, none refused, the host's values supplied, and the
// jitter, noise and modulation taken as the closed forms of the header say.
#include "host/models/model_impairments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/models/ami_definition.h"

namespace corvane::amisim {
namespace {

constexpr double kUi = 100e-12;

// A transmitter's definition with the given reserved parameters after the
// required ones.
std::string Ami(const std::string& reserved) {
  return "(foreign_tx\n"
         "  (Reserved_Parameters\n"
         "    (AMI_Version (Usage Info) (Type String) (Value \"7.2\"))\n"
         "    (Init_Returns_Impulse (Usage Info) (Type Boolean) (Value True))\n"
         "    (GetWave_Exists (Usage Info) (Type Boolean) (Value True))\n" +
         reserved +
         ")\n"
         "  (Model_Specific\n"
         "    (GAIN (Usage In) (Type Float) (Range 1.0 0.5 2.0))))\n";
}

TEST(ReservedParameters, EveryFormatAndTypeOfTheStandardReads) {
  const AmiDefinition def = Parse_AmiDefinition(Ami(R"(
    (DLL_Path (Usage In) (Type String))
    (DLL_ID (Usage In) (Type String))
    (Model_Name (Usage In) (Type String))
    (Supporting_Files (Usage Info) (Type String) (List "a.cfg" "b.cfg"))
    (Ts4file (Usage Info) (Type Tstonefile) (Value "pkg.s4p"))
    (Tx_V (Usage Info) (Type Float) (Value 1.0))
    (Tx_Jitter (Usage Info) (Type Float) (Gaussian 0 1e-12))
    (Rx_Clock_PDF (Usage Info) (Type UI) (Table (Labels Row_No Time Probability) (1 -0.01 0.25) (2 0 0.5) (3 0.01 0.25)))
    (Rx_Noise (Usage Info) (Type Float) (Format Dual-Dirac 0 1e-3 2e-3))
    (Tx_Dj (Usage In) (Type Float) (Corner 1e-12 0.5e-12 2e-12))
    (Tx_Rj (Usage In) (Type UI) (Increment 0.01 0 0.05 0.01))
    (Tx_Sj (Usage Info) (Type Float) (Steps 1e-12 0 4e-12 4))
    (Tx_DCD (Usage Info) (Type Float) (DjRj 0 1e-12 0))
    (Resolve_Exists (Usage Info) (Type Boolean) (Value True))
    (Tx_Sj_Frequency (Usage Dep) (Type Float) (Value 1e6)))"));
  EXPECT_EQ(def.FindReserved("Tx_Sj_Frequency")->usage, AmiUsage::kDep);
  const AmiParamDef* table = def.FindReserved("Rx_Clock_PDF");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->format, AmiFormat::kTable);
  EXPECT_EQ(table->table_labels, (std::vector<std::string>{"Row_No", "Time", "Probability"}));
  ASSERT_EQ(table->table_rows.size(), 3u);
  EXPECT_EQ(table->table_rows[1], (std::vector<std::string>{"2", "0", "0.5"}));
  EXPECT_EQ(def.FindReserved("Ts4file")->type, AmiType::kTstonefile);
  EXPECT_EQ(def.FindReserved("DLL_Path")->format, AmiFormat::kNone);
  EXPECT_EQ(def.FindReserved("Tx_Jitter")->format, AmiFormat::kGaussian);
  EXPECT_EQ(def.FindReserved("Rx_Noise")->format, AmiFormat::kDualDirac);
  EXPECT_EQ(def.FindReserved("Tx_DCD")->format, AmiFormat::kDjRj);

  // The reserved In parameters go first, at the host's values where it
  // supplies them, at their declared ones otherwise; those without a value
  // stay out.
  EXPECT_EQ(Build_Parameters_In(def, {{"GAIN", "1.5"}, {"Tx_Rj", "0.02"}},
                                {{"DLL_Path", "/models"}, {"DLL_ID", "tx.so"}}),
            "(foreign_tx (DLL_Path \"/models\") (DLL_ID \"tx.so\") (Tx_Dj 1e-12) (Tx_Rj 0.02) (GAIN 1.5))");
}

TEST(ReservedParameters, JitterNoiseAndModulationAsDeclared) {
  struct Case {
    const char* what;
    const char* reserved;
    ModelImpairments want;  // the fields compared; used and unused not
  };
  auto tx = [](double rj, double dj, double dcd, double sj, double f) {
    ModelImpairments m;
    m.rj = rj;
    m.dj_pp = dj;
    m.dcd_pp = dcd;
    m.sj = sj;
    m.sj_frequency = f;
    return m;
  };
  auto rx = [](double rj, double dj, double dcd, double sj, double noise) {
    ModelImpairments m;
    m.rx_rj = rj;
    m.rx_dj_pp = dj;
    m.rx_dcd_pp = dcd;
    m.rx_sj = sj;
    m.noise_rms = noise;
    return m;
  };
  ModelImpairments pam4;
  pam4.levels = 4;
  const Case cases[] = {
      {"seconds", "(Tx_Rj (Usage Info) (Type Float) (Value 1e-12))", tx(1e-12, 0, 0, 0, 0)},
      {"unit intervals", "(Tx_Rj (Usage Info) (Type UI) (Value 0.02))", tx(2e-12, 0, 0, 0, 0)},
      // Dj and DCD are half peak to peak.
      {"Dj and DCD",
       "(Tx_Dj (Usage Info) (Type Float) (Value 3e-12)) (Tx_DCD (Usage Info) (Type UI) (Value 0.01))",
       tx(0, 6e-12, 2e-12, 0, 0)},
      {"Sj",
       "(Tx_Sj (Usage Info) (Type Float) (Value 2e-12)) (Tx_Sj_Frequency (Usage Info) (Type Float) (Value "
       "5e6))",
       tx(0, 0, 0, 2e-12, 5e6)},
      {"a Range's typical value", "(Tx_Rj (Usage In) (Type Float) (Range 0.5e-12 0 2e-12))",
       tx(0.5e-12, 0, 0, 0, 0)},
      // Rj of 3 and 4 ps rms from two parameters: 5 ps.
      {"quadrature",
       "(Tx_Rj (Usage Info) (Type Float) (Value 3e-12)) (Tx_Jitter (Usage Info) (Type Float) (Gaussian 0 "
       "4e-12))",
       tx(5e-12, 0, 0, 0, 0)},
      {"Dual-Dirac", "(Tx_Jitter (Usage Info) (Type UI) (Dual-Dirac 0 0.05 0.01))",
       tx(1e-12, 10e-12, 0, 0, 0)},
      {"receiver clock",
       "(Rx_Rj (Usage Info) (Type Float) (Value 1e-12)) (Rx_Dj (Usage Info) (Type Float) (Value 2e-12)) "
       "(Rx_DCD (Usage Info) (Type Float) (Value 1e-12)) (Rx_Sj (Usage Info) (Type Float) (Value 3e-12))",
       rx(1e-12, 4e-12, 2e-12, 3e-12, 0)},
      {"clock recovery and PDF",
       "(Rx_Clock_Recovery_Rj (Usage Info) (Type Float) (Value 3e-12)) "
       "(Rx_Clock_PDF (Usage Info) (Type Float) (DjRj -2e-12 2e-12 4e-12))",
       rx(5e-12, 4e-12, 0, 0, 0)},
      // A table of -1, 0, +1 ps at 1/4, 1/2, 1/4: rms 1/sqrt 2 ps.
      {"clock PDF table",
       "(Rx_Clock_PDF (Usage Info) (Type Float) (Table (Labels Row_No Time Probability) "
       "(1 -1e-12 1) (2 0 2) (3 1e-12 1)))",
       rx(std::sqrt(0.5) * 1e-12, 0, 0, 0, 0)},
      // Gaussian 3 mV and uniform +-sqrt(3) * 4 mV: 5 mV rms.
      {"noise",
       "(Rx_GaussianNoise (Usage Info) (Type Float) (Value 3e-3)) "
       "(Rx_UniformNoise (Usage Info) (Type Float) (Value 6.928203230275509e-3))",
       rx(0, 0, 0, 0, 5e-3)},
      {"Rx_Noise Gaussian", "(Rx_Noise (Usage Info) (Type Float) (Gaussian 0 2e-3))", rx(0, 0, 0, 0, 2e-3)},
      {"PAM4", "(Modulation (Usage Info) (Type String) (Value \"PAM4\"))", pam4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ModelImpairments m = Read_Model_Impairments(Parse_AmiDefinition(Ami(c.reserved)), "", {}, kUi);
    const double t = 1e-18;
    EXPECT_NEAR(m.rj, c.want.rj, t);
    EXPECT_NEAR(m.dj_pp, c.want.dj_pp, t);
    EXPECT_NEAR(m.dcd_pp, c.want.dcd_pp, t);
    EXPECT_NEAR(m.sj, c.want.sj, t);
    EXPECT_EQ(m.sj_frequency, c.want.sj_frequency);
    EXPECT_NEAR(m.rx_rj, c.want.rx_rj, t);
    EXPECT_NEAR(m.rx_dj_pp, c.want.rx_dj_pp, t);
    EXPECT_NEAR(m.rx_dcd_pp, c.want.rx_dcd_pp, t);
    EXPECT_NEAR(m.rx_sj, c.want.rx_sj, t);
    EXPECT_NEAR(m.noise_rms, c.want.noise_rms, 1e-15);
    EXPECT_EQ(m.levels, c.want.levels);
    EXPECT_FALSE(m.used.empty());
  }
}

// A Table by its labels, in UI, weights normalised; a DjRj transmitter
// jitter as a uniform table over its span; an Out parameter at the value
// AMI_Init returned; a --set on a reserved In parameter; the parameters that
// change nothing named as unused.
TEST(ReservedParameters, TablesReturnedValuesSettingsAndUnusedNames) {
  const AmiDefinition def = Parse_AmiDefinition(Ami(R"(
    (Tx_Jitter (Usage Info) (Type UI) (Table (Labels Row_No Probability Time) (1 2 -0.1) (2 6 0) (3 2 0.1)))
    (Rx_Clock_Recovery_Rj (Usage Out) (Type Float) (Value 0))
    (Tx_Rj (Usage In) (Type Float) (Range 0 0 1e-11))
    (Rx_Clock_Recovery_Mean (Usage Out) (Type Float) (Value 0))
    (PAM4_Mapping (Usage Info) (Type String) (Value "Gray"))
    (PAM4_UpperThreshold (Usage Out) (Type Float) (Value 0.2))
    (PAM4_LowerThreshold (Usage Info) (Type Float) (Value -0.2))
    (DLL_Path (Usage In) (Type String)))"));
  const ModelImpairments m = Read_Model_Impairments(
      def,
      "(foreign_tx (Rx_Clock_Recovery_Rj 2e-12) (Rx_Clock_Recovery_Mean 1e-12) (PAM4_UpperThreshold 0.25))",
      {{"Tx_Rj", "3e-12"}}, kUi);
  EXPECT_DOUBLE_EQ(m.pam4_thresholds[0], -0.2);
  EXPECT_TRUE(std::isnan(m.pam4_thresholds[1]));
  EXPECT_DOUBLE_EQ(m.pam4_thresholds[2], 0.25);
  ASSERT_EQ(m.table_times.size(), 3u);
  ASSERT_EQ(m.table_weights.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_NEAR(m.table_times[k], (static_cast<double>(k) - 1.0) * 10e-12, 1e-24);
  EXPECT_DOUBLE_EQ(m.table_weights[0], 0.2);
  EXPECT_DOUBLE_EQ(m.table_weights[1], 0.6);
  EXPECT_DOUBLE_EQ(m.table_weights[2], 0.2);
  EXPECT_DOUBLE_EQ(m.rx_rj, 2e-12);
  EXPECT_DOUBLE_EQ(m.rj, 3e-12);
  EXPECT_EQ(m.unused, (std::vector<std::string>{"Rx_Clock_Recovery_Mean"}));
  const ModelImpairments binary = Read_Model_Impairments(
      Parse_AmiDefinition(Ami("(PAM4_Mapping (Usage Info) (Type String) (Value \"0123\"))")), "", {}, kUi);
  EXPECT_EQ(binary.unused,
            (std::vector<std::string>{"PAM4_Mapping \"0123\" (amisim sends Gray-coded symbols)"}));
  bool returned = false;
  for (const std::string& line : m.used)
    returned = returned || line.find("returned by AMI_Init") != std::string::npos;
  EXPECT_TRUE(returned);

  const ModelImpairments u = Read_Model_Impairments(
      Parse_AmiDefinition(Ami("(Tx_Jitter (Usage Info) (Type Float) (DjRj -2e-12 2e-12 1e-12))")), "", {},
      kUi);
  ASSERT_EQ(u.table_times.size(), 33u);
  EXPECT_DOUBLE_EQ(u.table_times.front(), -2e-12);
  EXPECT_DOUBLE_EQ(u.table_times.back(), 2e-12);
  EXPECT_DOUBLE_EQ(u.table_weights[16], 1.0 / 33);
  EXPECT_DOUBLE_EQ(u.rj, 1e-12);

  // A value that must be a number and is not: the parameter and its line.
  try {
    Read_Model_Impairments(Parse_AmiDefinition(Ami("    (Tx_Rj (Usage Info) (Type String) (Value \"low\"))")),
                           "", {}, kUi);
    ADD_FAILURE() << "a string Rj was taken";
  } catch (const AmiDefinitionError& e) {
    EXPECT_STREQ(e.what(), "line 6: reserved parameter Tx_Rj: \"low\" is not a number");
  }
}

}  // namespace
}  // namespace corvane::amisim
