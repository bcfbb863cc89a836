// The receiver's package as a user receives it in build/, beyond what every
// model's package holds (tests/host/model_package_test.cpp): its output
// strings under the declared names and its input buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/cli/amisim_run.h"
#include "host/models/ami_definition.h"
#include "host/models/ami_library.h"
#include "host/models/ami_tree.h"
#include "tests/common/text_files.h"

namespace corvane::amisim {
namespace {

const std::string kBuild = CORVANE_BINARY_DIR;
const std::string kIbs = kBuild + "/corvane_ami_rx.ibs";
const std::string kAmi = kBuild + "/corvane_ami_rx.ami";
const std::string kSo = kBuild + "/corvane_ami_rx.so";

using testing_util::Slurp;

// The model's output string with the host's string of .ami defaults reports
// every In parameter in .ami order at its default (CTLE_FREQ's 0 resolved to
// half the bit rate), then the Out parameters; after GetWave every name it
// hands back is a declared Out parameter.
TEST(RxPackage, OutputStringsUseTheDeclaredNames) {
  const AmiDefinition def = Parse_AmiDefinition(Slurp(kAmi));
  const AmiLibrary lib(kSo, true);
  std::vector<double> impulse(256, 0.0);
  impulse[10] = 3.2e11;
  std::string in = Build_Parameters_In(def, {});
  char* out = nullptr;
  char* msg = nullptr;
  void* memory = nullptr;
  ASSERT_EQ(lib.init()(impulse.data(), 256, 0, 3.125e-12, 100e-12, in.data(), &out, &memory, &msg), 1);
  EXPECT_EQ(msg, nullptr) << msg;
  const AmiNode tree = Parse_AmiTree(out);
  EXPECT_EQ(tree.name, def.root_name);
  std::vector<const AmiParamDef*> ins;
  std::set<std::string> outs;
  for (const AmiParamDef& p : def.model) {
    if (p.usage == AmiUsage::kIn) ins.push_back(&p);
    if (p.usage == AmiUsage::kOut) outs.insert(p.name);
  }
  ASSERT_GT(tree.children.size(), ins.size()) << out;
  for (std::size_t i = 0; i < ins.size(); ++i) {
    EXPECT_EQ(tree.children[i].name, ins[i]->name);
    ASSERT_EQ(tree.children[i].atoms.size(), 1u) << out;
    const std::string expected = ins[i]->name == "CTLE_FREQ" ? "5e+09" : Default_Of(*ins[i]).text;
    EXPECT_EQ(tree.children[i].atoms[0].text, expected) << ins[i]->name;
  }
  for (std::size_t i = ins.size(); i < tree.children.size(); ++i)
    EXPECT_EQ(outs.count(tree.children[i].name), 1u) << tree.children[i].name;

  std::vector<double> wave(4096, 0.25);
  std::vector<double> clocks(200);
  char* wave_out = nullptr;
  ASSERT_EQ(lib.get_wave()(wave.data(), 4096, clocks.data(), &wave_out, memory), 1);
  ASSERT_NE(wave_out, nullptr);
  const AmiNode after = Parse_AmiTree(wave_out);
  EXPECT_EQ(after.name, def.root_name);
  ASSERT_FALSE(after.children.empty());
  for (const AmiNode& c : after.children) EXPECT_EQ(outs.count(c.name), 1u) << c.name;
  lib.close()(memory);
}

// The input buffer's thresholds.
TEST(RxPackage, IbsFileGivesTheInputThresholds) {
  const std::string text = Slurp(kIbs);
  EXPECT_NE(text.find("Vinl"), std::string::npos);
  EXPECT_NE(text.find("Vinh"), std::string::npos);
}

}  // namespace
}  // namespace corvane::amisim
