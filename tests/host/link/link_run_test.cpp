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

}  // namespace
}  // namespace corvane::amisim
