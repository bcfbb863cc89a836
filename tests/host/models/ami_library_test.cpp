#include "host/models/ami_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

using testing::Fixture;

std::string LoadFailure(const std::string& path, bool need_get_wave) {
  try {
    AmiLibrary lib(path, need_get_wave);
  } catch (const AmiLoadError& e) {
    return e.what();
  }
  return "";
}

TEST(AmiLibrary, ResolvesTheThreeEntryPointsByPlainName) {
  const AmiLibrary lib(Fixture("fake_tx"), true);
  EXPECT_NE(lib.init(), nullptr);
  EXPECT_NE(lib.get_wave(), nullptr);
  EXPECT_NE(lib.close(), nullptr);
}

TEST(AmiLibrary, RefusesALibraryWithoutARequiredEntryPoint) {
  EXPECT_NE(LoadFailure(Fixture("fake_tx_no_close"), false).find("does not export AMI_Close"),
            std::string::npos);
  EXPECT_NE(LoadFailure(Fixture("fake_tx_no_getwave"), true)
                .find("does not export AMI_GetWave although its .ami says GetWave_Exists True"),
            std::string::npos);
  // Without GetWave_Exists the same library is fine.
  const AmiLibrary lib(Fixture("fake_tx_no_getwave"), false);
  EXPECT_EQ(lib.get_wave(), nullptr);
  EXPECT_NE(LoadFailure("/nonexistent/model.so", false).find("cannot load /nonexistent/model.so"),
            std::string::npos);
}

TEST(AmiInstance, PassesTheHostsStringAndKeepsTheModelsAnswers) {
  const AmiLibrary lib(Fixture("fake_tx"), true);
  const std::vector<double> channel = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0};
  AmiInstance inst(lib, channel, 1e-12, 32e-12, "(fake_tx (GAIN 2))");
  ASSERT_EQ(inst.impulse().size(), channel.size());
  for (std::size_t k = 0; k < channel.size(); ++k) EXPECT_EQ(inst.impulse()[k], 2.0 * channel[k]);
  EXPECT_EQ(inst.message(), "(fake_tx (GAIN 2))");  // the fake echoes what it received
  EXPECT_EQ(inst.params_out(), "(fake_tx(GAIN 2.000000))");
  EXPECT_FALSE(inst.params_out_null());
  std::vector<double> wave = {0.5, -0.5, 0.25};
  inst.Get_Wave(wave.data(), static_cast<long>(wave.size()));
  EXPECT_EQ(wave, (std::vector<double>{1.0, -1.0, 0.5}));
}

TEST(AmiInstance, ARefusedInitIsReportedWithTheModelsMessageAndClosed) {
  const AmiLibrary lib(Fixture("fake_tx_refuses"), true);
  try {
    AmiInstance inst(lib, std::vector<double>(8, 1.0), 1e-12, 32e-12, "(fake_tx)");
    FAIL() << "a refused AMI_Init was accepted";
  } catch (const AmiModelFailure& e) {
    EXPECT_STREQ(e.what(), "the model refused AMI_Init (returned 0): fake refusal");
  }
  // The instance the model left was closed (the leak checker of the
  // sanitizer build would report it otherwise).
}

TEST(AmiInstance, GetWaveOnALibraryWithoutItIsRefused) {
  const AmiLibrary lib(Fixture("fake_tx_no_getwave"), false);
  AmiInstance inst(lib, std::vector<double>(8, 1.0), 1e-12, 32e-12, "(fake_tx)");
  double x = 1.0;
  EXPECT_THROW(inst.Get_Wave(&x, 1), AmiLoadError);
}

}  // namespace
}  // namespace corvane::amisim
