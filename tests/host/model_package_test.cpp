// Every model's package as a user receives it in build/ (a row each): the
// .so, .ami and .ibs files read by amisim's own readers, the library loaded
// the way amisim loads any model and checked the way a checker lists it.
// What only one model's package holds is in that model's package test.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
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
#include "tests/host/package_rows.h"

namespace corvane::amisim {
namespace {

using testing_util::CommandOutput;
using testing_util::Lines;
using testing_util::Slurp;

class ModelPackage : public ::testing::TestWithParam<PackageRow> {
 protected:
  const PackageRow& Row() const { return GetParam(); }
};

TEST_P(ModelPackage, HostLoadsTheBuiltModelByItsIbsFile) {
  Options options;
  options.ibs_file = Row().File(".ibs");
  const LoadedModel m = Load_Model(options);
  EXPECT_EQ(m.library_path, Row().File(".so"));
  EXPECT_EQ(m.ami_path, Row().File(".ami"));
  EXPECT_EQ(m.definition.root_name, Row().name);
  ASSERT_NE(m.library, nullptr);
  EXPECT_NE(m.library->get_wave(), nullptr);
}

// Reserved_Parameters first (after the Description) with AMI_Version first;
// the values a host acts on; Out parameters without Default; every In
// parameter's default allowed by its own format.
TEST_P(ModelPackage, AmiFileNamesEveryRequiredReservedParameter) {
  const AmiNode tree = Parse_AmiTree(Slurp(Row().File(".ami")));
  EXPECT_EQ(tree.name, Row().name);
  std::vector<std::string> branches;
  for (const AmiNode& c : tree.children) branches.push_back(c.name);
  EXPECT_EQ(branches, (std::vector<std::string>{"Description", "Reserved_Parameters", "Model_Specific"}));
  ASSERT_GE(tree.children.size(), 2u);
  const AmiNode& reserved = tree.children[1];
  ASSERT_FALSE(reserved.children.empty());
  EXPECT_EQ(reserved.children[0].name, "AMI_Version");

  const AmiDefinition def = Read_AmiDefinition(tree);
  EXPECT_EQ(def.AMI_Version(), "7.1");
  EXPECT_TRUE(def.Init_Returns_Impulse());
  EXPECT_TRUE(def.GetWave_Exists());
  struct Expected {
    const char* name;
    AmiType type;
    const char* value;
  };
  for (const Expected& e : {Expected{"AMI_Version", AmiType::kString, "7.1"},
                            Expected{"Init_Returns_Impulse", AmiType::kBoolean, "True"},
                            Expected{"GetWave_Exists", AmiType::kBoolean, "True"},
                            Expected{"Max_Init_Aggressors", AmiType::kInteger, Row().max_aggressors},
                            Expected{"Modulation", AmiType::kString, "NRZ"}}) {
    const AmiParamDef* p = def.FindReserved(e.name);
    ASSERT_NE(p, nullptr) << e.name;
    EXPECT_EQ(p->usage, AmiUsage::kInfo) << e.name;
    EXPECT_EQ(p->type, e.type) << e.name;
    EXPECT_EQ(p->format, AmiFormat::kValue) << e.name;
    EXPECT_EQ(Default_Of(*p).text, e.value) << e.name;
    EXPECT_FALSE(p->description.empty()) << e.name;
  }
  const AmiParamDef* ignore = def.FindReserved("Ignore_Bits");
  ASSERT_NE(ignore, nullptr);
  EXPECT_EQ(ignore->usage, AmiUsage::kInfo);
  EXPECT_EQ(ignore->type, AmiType::kInteger);
  EXPECT_FALSE(ignore->description.empty());
  EXPECT_GT(def.Ignore_Bits(), Row().ignore_bits_above);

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

// The output string, with the host's string of .ami defaults or with none,
// reports every In parameter in .ami order at its default (or the value the
// model resolves it to), then only declared Out parameters, some when the
// .ami file declares any; after GetWave every name the model hands back is a
// declared Out parameter, and a model that declares none hands back nothing.
TEST_P(ModelPackage, OutputStringsHoldTheDefaultsAndTheDeclaredNames) {
  const AmiDefinition def = Parse_AmiDefinition(Slurp(Row().File(".ami")));
  const AmiLibrary lib(Row().File(".so"), true);
  std::vector<const AmiParamDef*> ins;
  std::set<std::string> outs;
  for (const AmiParamDef& p : def.model) {
    if (p.usage == AmiUsage::kIn) ins.push_back(&p);
    if (p.usage == AmiUsage::kOut) outs.insert(p.name);
  }
  for (const bool host_string : {false, true}) {
    std::vector<double> impulse(256, 0.0);
    impulse[10] = 3.2e11;
    std::string in = Build_Parameters_In(def, {});
    char* out = nullptr;
    char* msg = nullptr;
    void* memory = nullptr;
    ASSERT_EQ(lib.init()(impulse.data(), 256, 0, 3.125e-12, 100e-12, host_string ? in.data() : nullptr, &out,
                         &memory, &msg),
              1);
    ASSERT_NE(out, nullptr);
    // Hosts decode msg without a null check: a success without warnings
    // says so.
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(std::string(msg), def.root_name + ": AMI_Init done, no warnings.\n");
    const AmiNode tree = Parse_AmiTree(out);
    EXPECT_EQ(tree.name, def.root_name);
    ASSERT_GE(tree.children.size(), ins.size()) << out;
    EXPECT_EQ(tree.children.size() > ins.size(), !outs.empty()) << out;
    for (std::size_t i = 0; i < ins.size(); ++i) {
      EXPECT_EQ(tree.children[i].name, ins[i]->name);
      ASSERT_EQ(tree.children[i].atoms.size(), 1u) << out;
      const bool resolved = Row().resolved_name != nullptr && ins[i]->name == Row().resolved_name;
      const std::string expected = resolved ? Row().resolved_value : Default_Of(*ins[i]).text;
      EXPECT_EQ(tree.children[i].atoms[0].text, expected) << ins[i]->name;
    }
    for (std::size_t i = ins.size(); i < tree.children.size(); ++i)
      EXPECT_EQ(outs.count(tree.children[i].name), 1u) << tree.children[i].name;

    std::vector<double> wave(4096, 0.25);
    std::vector<double> clocks(200);
    char* wave_out = nullptr;
    ASSERT_EQ(lib.get_wave()(wave.data(), 4096, clocks.data(), &wave_out, memory), 1);
    ASSERT_NE(wave_out, nullptr);
    if (outs.empty()) {
      EXPECT_EQ(std::string(wave_out), "(" + def.root_name + ")");  // the root alone
    } else {
      const AmiNode after = Parse_AmiTree(wave_out);
      EXPECT_EQ(after.name, def.root_name);
      ASSERT_FALSE(after.children.empty());
      for (const AmiNode& c : after.children) EXPECT_EQ(outs.count(c.name), 1u) << c.name;
    }
    lib.close()(memory);
  }
}

TEST_P(ModelPackage, LibraryExportsExactlyWhatTheAmiFilePromises) {
  const AmiDefinition def = Parse_AmiDefinition(Slurp(Row().File(".ami")));
  // Defined dynamic symbols of the library, as a checker lists them.
  std::set<std::string> exported;
  for (const std::string& line : Lines(CommandOutput("readelf -W --dyn-syms " + Row().File(".so")))) {
    std::istringstream f(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    if (!(f >> num >> value >> size >> type >> bind >> vis >> ndx >> name)) continue;
    if (type == "FUNC" && (bind == "GLOBAL" || bind == "WEAK") && ndx != "UND") exported.insert(name);
  }
  EXPECT_EQ(exported, (std::set<std::string>{"AMI_Close", "AMI_GetWave", "AMI_Init"}));
  EXPECT_EQ(def.GetWave_Exists(), exported.count("AMI_GetWave") == 1);
  EXPECT_NO_THROW(AmiLibrary(Row().File(".so"), def.GetWave_Exists()));
}

TEST_P(ModelPackage, LibraryNeedsNothingBeyondTheCLibraryAndLibm) {
#if defined(AMISIM_MODEL_SANITIZED)
  GTEST_SKIP() << "a sanitizer build links the sanitizer runtimes on purpose";
#else
  const std::string so = Row().File(".so");
  std::set<std::string> needed;
  for (const std::string& line : Lines(CommandOutput("readelf -d " + so))) {
    const std::size_t open = line.find("Shared library: [");
    if (open == std::string::npos) continue;
    const std::size_t from = open + 17;
    needed.insert(line.substr(from, line.find(']', from) - from));
  }
  ASSERT_FALSE(needed.empty());
  // The C library comes with its dynamic loader, which provides the thread-
  // local storage and unwinder look-ups that the static C++ runtime calls.
  for (const std::string& lib : needed) {
    EXPECT_TRUE(lib == "libc.so.6" || lib == "libm.so.6" || lib == "ld-linux-x86-64.so.2") << lib;
  }
  // ldd resolves the whole chain: no C++ runtime or libgcc comes in anywhere.
  const std::string ldd = CommandOutput("ldd " + so);
  EXPECT_EQ(ldd.find("libstdc++"), std::string::npos) << ldd;
  EXPECT_EQ(ldd.find("libgcc_s"), std::string::npos) << ldd;
#endif
}

TEST_P(ModelPackage, IbsFileIsAMinimalBufferAroundTheModel) {
  const std::string text = Slurp(Row().File(".ibs"));
  const IbsFile ibs = Parse_IbsFile(text);
  EXPECT_EQ(ibs.file_name, std::string(Row().name) + ".ibs");
  std::vector<const char*> keywords{"ibis_ver",
                                    "file_name",
                                    "file_rev",
                                    "date",
                                    "source",
                                    "notes",
                                    "disclaimer",
                                    "component",
                                    "manufacturer",
                                    "package",
                                    "pin",
                                    "diff_pin",
                                    "model",
                                    "voltage_range",
                                    "algorithmic_model",
                                    "end_algorithmic_model",
                                    "end"};
  keywords.insert(keywords.end(), Row().keywords.begin(), Row().keywords.end());
  for (const char* k : keywords) EXPECT_TRUE(ibs.Has_Keyword(k)) << k;
  for (const char* t : Row().ibs_texts) EXPECT_NE(text.find(t), std::string::npos) << t;
  ASSERT_EQ(ibs.models.size(), 1u);
  EXPECT_EQ(ibs.models[0].model_type, Row().model_type);
  // One Executable line per platform, one .ami file for both.
  ASSERT_EQ(ibs.models[0].executables.size(), 2u);
  const IbsExecutable& exe = ibs.models[0].executables[0];
  EXPECT_EQ(exe.platform, "Linux_gcc_64");
  EXPECT_EQ(exe.library, std::string(Row().name) + ".so");
  EXPECT_EQ(exe.ami_file, std::string(Row().name) + ".ami");
  const IbsExecutable& windows = ibs.models[0].executables[1];
  EXPECT_EQ(windows.platform, "Windows_VisualStudio_64");
  EXPECT_EQ(windows.library, std::string(Row().name) + ".dll");
  EXPECT_EQ(windows.ami_file, std::string(Row().name) + ".ami");
  // IBIS lines (version 4.0 on) hold at most 120 characters; a package may
  // keep to fewer.
  for (const std::string& line : Lines(text)) EXPECT_LE(line.size(), Row().line_length) << line;
}

INSTANTIATE_TEST_SUITE_P(Models, ModelPackage, ::testing::ValuesIn(Package_Rows()),
                         [](const ::testing::TestParamInfo<PackageRow>& param_info) {
                           return std::string(param_info.param.label);
                         });

}  // namespace
}  // namespace corvane::amisim
