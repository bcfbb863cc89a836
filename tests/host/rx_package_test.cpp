// The receiver's package as a user receives it in build/: its .so, .ami and
// .ibs read by amisim's own readers and loaded the way amisim loads a model.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/link/link_run.h"
#include "host/models/ami_definition.h"
#include "host/models/ami_library.h"
#include "host/models/ami_tree.h"
#include "host/models/ibs_file.h"
#include "tests/common/text_files.h"

namespace corvane::amisim {
namespace {

const std::string kBuild = CORVANE_BINARY_DIR;
const std::string kIbs = kBuild + "/corvane_ami_rx.ibs";
const std::string kAmi = kBuild + "/corvane_ami_rx.ami";
const std::string kSo = kBuild + "/corvane_ami_rx.so";

using testing_util::CommandOutput;
using testing_util::Lines;
using testing_util::Slurp;

TEST(RxPackage, HostLoadsTheReceiverByItsIbsFile) {
  Options options;
  options.ibs_file = kIbs;
  const LoadedModel m = Load_Model(options);
  EXPECT_EQ(m.library_path, kSo);
  EXPECT_EQ(m.ami_path, kAmi);
  EXPECT_EQ(m.definition.root_name, "corvane_ami_rx");
  EXPECT_NE(m.library->get_wave(), nullptr);
}

// Reserved_Parameters first with AMI_Version first; the values a host acts
// on; Out parameters without Default; every In parameter's default allowed
// by its own format.
TEST(RxPackage, AmiFileFollowsTheSyntaxAndReservedParameters) {
  const AmiNode tree = Parse_AmiTree(Slurp(kAmi));
  std::vector<std::string> branches;
  for (const AmiNode& c : tree.children) branches.push_back(c.name);
  EXPECT_EQ(branches, (std::vector<std::string>{"Description", "Reserved_Parameters", "Model_Specific"}));
  ASSERT_FALSE(tree.children[1].children.empty());
  EXPECT_EQ(tree.children[1].children[0].name, "AMI_Version");
  const AmiDefinition def = Read_AmiDefinition(tree);
  EXPECT_EQ(def.AMI_Version(), "7.1");
  EXPECT_TRUE(def.Init_Returns_Impulse());
  EXPECT_TRUE(def.GetWave_Exists());
  EXPECT_GT(def.Ignore_Bits(), 1000);
  for (const char* name : {"AMI_Version", "Init_Returns_Impulse", "GetWave_Exists", "Max_Init_Aggressors",
                           "Ignore_Bits", "Modulation"}) {
    const AmiParamDef* p = def.FindReserved(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->usage, AmiUsage::kInfo) << name;
    EXPECT_FALSE(p->description.empty()) << name;
  }
  EXPECT_EQ(Default_Of(*def.FindReserved("Max_Init_Aggressors")).text, "8");
  for (const AmiParamDef& p : def.model) {
    EXPECT_FALSE(p.description.empty()) << p.name;
    if (p.usage == AmiUsage::kOut) {
      EXPECT_FALSE(p.default_value.has_value()) << p.name;
    } else if (p.name == "Model_Version") {
      EXPECT_EQ(p.usage, AmiUsage::kInfo);  // the kit's release, never passed to the model
    } else {
      EXPECT_EQ(p.usage, AmiUsage::kIn) << p.name;
      EXPECT_EQ(Check_Value(p, Default_Of(p).text), "") << p.name;
    }
  }
}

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

TEST(RxPackage, LibraryExportsExactlyTheThreeEntryPoints) {
  std::set<std::string> exported;
  for (const std::string& line : Lines(CommandOutput("readelf -W --dyn-syms " + kSo))) {
    std::istringstream f(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    if (!(f >> num >> value >> size >> type >> bind >> vis >> ndx >> name)) continue;
    if (type == "FUNC" && (bind == "GLOBAL" || bind == "WEAK") && ndx != "UND") exported.insert(name);
  }
  EXPECT_EQ(exported, (std::set<std::string>{"AMI_Close", "AMI_GetWave", "AMI_Init"}));
#if !defined(AMISIM_MODEL_SANITIZED)
  const std::string ldd = CommandOutput("ldd " + kSo);
  EXPECT_EQ(ldd.find("libstdc++"), std::string::npos) << ldd;
  EXPECT_EQ(ldd.find("libgcc_s"), std::string::npos) << ldd;
#endif
}

TEST(RxPackage, IbsFileIsAnInputBufferAroundTheModel) {
  const std::string text = Slurp(kIbs);
  const IbsFile ibs = Parse_IbsFile(text);
  EXPECT_EQ(ibs.file_name, "corvane_ami_rx.ibs");
  for (const char* k : {"ibis_ver", "file_name", "file_rev", "date", "source", "notes", "disclaimer",
                        "component", "manufacturer", "package", "pin", "diff_pin", "model", "voltage_range",
                        "gnd_clamp", "algorithmic_model", "end_algorithmic_model", "end"}) {
    EXPECT_TRUE(ibs.Has_Keyword(k)) << k;
  }
  ASSERT_EQ(ibs.models.size(), 1u);
  EXPECT_EQ(ibs.models[0].model_type, "Input");
  ASSERT_EQ(ibs.models[0].executables.size(), 2u);
  const IbsExecutable& exe = ibs.models[0].executables[0];
  EXPECT_EQ(exe.platform, "Linux_gcc_64");
  EXPECT_EQ(exe.library, "corvane_ami_rx.so");
  EXPECT_EQ(exe.ami_file, "corvane_ami_rx.ami");
  const IbsExecutable& win = ibs.models[0].executables[1];
  EXPECT_EQ(win.platform, "Windows_VisualStudio_64");
  EXPECT_EQ(win.library, "corvane_ami_rx.dll");
  EXPECT_EQ(win.ami_file, "corvane_ami_rx.ami");
  EXPECT_NE(text.find("Vinl"), std::string::npos);
  EXPECT_NE(text.find("Vinh"), std::string::npos);
  for (const std::string& line : Lines(text)) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
}  // namespace corvane::amisim
