// Checks one model's release kit as written by scripts/kit.sh, the way a
// user's simulator meets it: the .ibs and .ami read by amisim's own readers,
// one Executable line per platform naming files that are in the kit, the
// release in the .ami's Model_Version, and the Linux library loaded through
// the .ibs by amisim's model loader and driven through its entry points.
//
//   corvane_kit_check KIT_DIR MODEL VERSION [gtest flags]
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/link/link_run.h"
#include "host/models/ami_definition.h"
#include "host/models/ami_library.h"
#include "host/models/ibs_file.h"

namespace corvane::amisim {
namespace {

struct Kit {
  std::filesystem::path dir;
  std::string model;
  std::string version;
};

Kit& The_Kit() {
  static Kit kit;
  return kit;
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path KitFile(const std::string& suffix) {
  return The_Kit().dir / (The_Kit().model + suffix);
}

TEST(Kit, FolderHoldsExactlyTheKitFiles) {
  const Kit& kit = The_Kit();
  EXPECT_EQ(kit.dir.filename().string(), kit.model + "-" + kit.version);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kit.dir)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    names.insert(entry.path().filename().string());
  }
  const std::set<std::string> expected = {kit.model + ".so",  kit.model + ".dll", kit.model + ".ami",
                                          kit.model + ".ibs", "README.txt",       "amisim.exe",
                                          "LICENSE",          "THIRD-PARTY.txt",  "SHA256SUMS"};
  EXPECT_EQ(names, expected);
  // SHA256SUMS names every other file once ("<hash>  <name>" lines).
  std::istringstream sums(Slurp(kit.dir / "SHA256SUMS"));
  std::set<std::string> summed;
  for (std::string line; std::getline(sums, line);) {
    ASSERT_GT(line.size(), 66u) << line;
    EXPECT_EQ(line.find_first_not_of("0123456789abcdef"), 64u) << line;
    summed.insert(line.substr(66));
  }
  std::set<std::string> others = expected;
  others.erase("SHA256SUMS");
  EXPECT_EQ(summed, others);
  // The user's README names the release and every setting the .ami declares.
  const std::string readme = Slurp(kit.dir / "README.txt");
  EXPECT_NE(readme.find(kit.model + " " + kit.version), std::string::npos);
  for (const AmiParamDef& p : Parse_AmiDefinition(Slurp(KitFile(".ami"))).model) {
    if (p.usage != AmiUsage::kInfo) {
      EXPECT_NE(readme.find(p.name), std::string::npos) << p.name;
    }
  }
  EXPECT_NE(readme.find("Ignore_Bits"), std::string::npos);
}

TEST(Kit, IbsNamesTheLibraryOfEachPlatformBesideIt) {
  const IbsFile ibs = Parse_IbsFile(Slurp(KitFile(".ibs")));
  EXPECT_EQ(ibs.file_name, The_Kit().model + ".ibs");
  const IbsExecutable& linux_exe = Find_Executable(ibs, "", "Linux_gcc_64");
  const IbsExecutable& windows_exe = Find_Executable(ibs, "", "Windows_VisualStudio_64");
  EXPECT_EQ(linux_exe.library, The_Kit().model + ".so");
  EXPECT_EQ(windows_exe.library, The_Kit().model + ".dll");
  for (const IbsExecutable* e : {&linux_exe, &windows_exe}) {
    EXPECT_EQ(e->ami_file, The_Kit().model + ".ami");
    EXPECT_TRUE(std::filesystem::is_regular_file(The_Kit().dir / e->library)) << e->library;
  }
  // Every Executable line of the file is one of these two.
  for (const IbsModel& m : ibs.models) {
    for (const IbsExecutable& e : m.executables) {
      EXPECT_TRUE(e.platform == "Linux_gcc_64" || e.platform == "Windows_VisualStudio_64") << e.platform;
    }
  }
}

TEST(Kit, AmiDeclaresTheReleaseAsAnInfoParameter) {
  const AmiDefinition def = Parse_AmiDefinition(Slurp(KitFile(".ami")));
  const AmiParamDef* version = def.FindModel("Model_Version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->usage, AmiUsage::kInfo);
  EXPECT_EQ(version->type, AmiType::kString);
  EXPECT_EQ(Default_Of(*version).text, The_Kit().version);
  // Hosts never pass Info parameters to the model.
  EXPECT_EQ(Build_Parameters_In(def, {}).find("Model_Version"), std::string::npos);
}

TEST(Kit, HostLoadsTheLinuxLibraryThroughTheIbs) {
  Options options;
  options.ibs_file = KitFile(".ibs").string();
  const LoadedModel m = Load_Model(options);
  EXPECT_EQ(std::filesystem::path(m.library_path), KitFile(".so"));
  EXPECT_EQ(std::filesystem::path(m.ami_path), KitFile(".ami"));
  // One instance at 32 samples per bit, 10 Gb/s, the .ami defaults: the
  // model answers with its own root name and a finite impulse and waveform.
  std::vector<double> impulse(256, 0.0);
  impulse[10] = 3.2e11;
  AmiInstance instance(*m.library, impulse, 3.125e-12, 100e-12, Build_Parameters_In(m.definition, {}));
  EXPECT_EQ(instance.params_out().rfind("(" + m.definition.root_name, 0), 0u) << instance.params_out();
  EXPECT_TRUE(std::all_of(instance.impulse().begin(), instance.impulse().end(),
                          [](double v) { return std::isfinite(v); }));
  std::vector<double> wave(1024, 0.5);
  if (m.definition.GetWave_Exists()) {
    instance.Get_Wave(wave.data(), static_cast<long>(wave.size()));
    EXPECT_TRUE(std::all_of(wave.begin(), wave.end(), [](double v) { return std::isfinite(v); }));
  }
}

}  // namespace
}  // namespace corvane::amisim

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s KIT_DIR MODEL VERSION [gtest flags]\n", argv[0]);
    return 2;
  }
  corvane::amisim::Kit& kit = corvane::amisim::The_Kit();
  kit.dir = std::filesystem::absolute(argv[1]).lexically_normal();
  if (kit.dir.filename().empty()) kit.dir = kit.dir.parent_path();
  kit.model = argv[2];
  kit.version = argv[3];
  return RUN_ALL_TESTS();
}
