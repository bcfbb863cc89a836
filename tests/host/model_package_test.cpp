// The model package as a user receives it in build/: the .so, .ami and .ibs
// files read by amisim's own readers, loaded the way amisim loads any model,
// and checked the way an engineer checks a transmitter on a channel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/analysis/simulation.h"
#include "host/channels/channel.h"
#include "host/link/link_run.h"
#include "host/models/ami_definition.h"
#include "host/models/ami_library.h"
#include "host/models/ibs_file.h"
#include "host/stimulus/prbs.h"
#include "tests/common/text_files.h"

namespace corvane::amisim {
namespace {

const std::string kBuild = CORVANE_BINARY_DIR;
const std::string kIbs = kBuild + "/corvane_q4_vtr_ami_tx.ibs";
const std::string kAmi = kBuild + "/corvane_q4_vtr_ami_tx.ami";
const std::string kSo = kBuild + "/corvane_q4_vtr_ami_tx.so";

using testing_util::CommandOutput;
using testing_util::Lines;
using testing_util::Slurp;

AmiDefinition PackageDefinition() { return Parse_AmiDefinition(Slurp(kAmi)); }

// Swing of the transmitter per corner (rows) and TXDIFFCTRL (columns) [V], as
// the model's data sheet gives it.
constexpr double kSwing[3][16] = {{0.284, 0.346, 0.411, 0.474, 0.535, 0.602, 0.668, 0.732, 0.793, 0.853,
                                   0.915, 0.965, 1.009, 1.044, 1.074, 1.094},
                                  {0.2982, 0.3633, 0.4315, 0.4977, 0.5618, 0.6321, 0.7014, 0.7686, 0.8327,
                                   0.8957, 0.9608, 1.0133, 1.0595, 1.0962, 1.1277, 1.1487},
                                  {0.2698, 0.3287, 0.3904, 0.4503, 0.5082, 0.5719, 0.6346, 0.6954, 0.7533,
                                   0.8103, 0.8692, 0.9167, 0.9585, 0.9918, 1.0203, 1.0393}};

std::string Settings(int pre, int post, int diff, int pvt) {
  return "(corvane_q4_vtr_ami_tx (TXPRECURSOR " + std::to_string(pre) + ") (TXPOSTCURSOR " +
         std::to_string(post) + ") (TXDIFFCTRL " + std::to_string(diff) + ") (PVT " + std::to_string(pvt) +
         "))";
}

TEST(ModelPackage, HostLoadsTheBuiltModelByItsIbsFile) {
  Options options;
  options.ibs_file = kIbs;
  const LoadedModel m = Load_Model(options);
  EXPECT_EQ(m.library_path, kSo);
  EXPECT_EQ(m.ami_path, kAmi);
  EXPECT_EQ(m.definition.root_name, "corvane_q4_vtr_ami_tx");
  ASSERT_NE(m.library, nullptr);
  // And it runs: the statistical flow on a short lossy line.
  LineSpec line;
  line.loss_db = 5.0;
  line.length = 512;
  LinkSetup setup;
  setup.channel = Make_Line_Impulse(line);
  const LinkSimulation sim(*m.library, m.definition, Checked_Parameters_In(m.definition, {}), setup);
  EXPECT_GT(sim.statistical().link.main_cursor, 0.5);
  EXPECT_EQ(sim.statistical().message, "");
}

TEST(ModelPackage, OutputStringWithoutInputHoldsTheDefaultsTheAmiFileDeclares) {
  const AmiDefinition def = PackageDefinition();
  const AmiLibrary lib(kSo, true);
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
    EXPECT_EQ(msg, nullptr) << msg;
    const AmiNode tree = Parse_AmiTree(out);
    EXPECT_EQ(tree.name, def.root_name);
    // The settings, that is the Model_Specific parameters other than Info.
    std::vector<AmiParamDef> settings;
    for (const AmiParamDef& p : def.model)
      if (p.usage != AmiUsage::kInfo) settings.push_back(p);
    ASSERT_EQ(tree.children.size(), settings.size()) << out;
    for (std::size_t i = 0; i < settings.size(); ++i) {
      EXPECT_EQ(tree.children[i].name, settings[i].name);
      ASSERT_EQ(tree.children[i].atoms.size(), 1u) << out;
      EXPECT_EQ(tree.children[i].atoms[0].text, Default_Of(settings[i]).text) << settings[i].name;
    }
    lib.close()(memory);
  }
}

TEST(ModelPackage, AmiFileNamesEveryRequiredReservedParameter) {
  const AmiNode tree = Parse_AmiTree(Slurp(kAmi));
  EXPECT_EQ(tree.name, "corvane_q4_vtr_ami_tx");
  // Reserved_Parameters first (after the Description), AMI_Version first in it.
  std::vector<std::string> branches;
  for (const AmiNode& c : tree.children) branches.push_back(c.name);
  EXPECT_EQ(branches, (std::vector<std::string>{"Description", "Reserved_Parameters", "Model_Specific"}));
  const AmiNode& reserved = tree.children[1];
  ASSERT_FALSE(reserved.children.empty());
  EXPECT_EQ(reserved.children[0].name, "AMI_Version");

  const AmiDefinition def = Read_AmiDefinition(tree);
  struct Expected {
    const char* name;
    AmiType type;
    const char* value;
  };
  for (const Expected& e : {Expected{"AMI_Version", AmiType::kString, "7.1"},
                            Expected{"Init_Returns_Impulse", AmiType::kBoolean, "True"},
                            Expected{"GetWave_Exists", AmiType::kBoolean, "True"},
                            Expected{"Max_Init_Aggressors", AmiType::kInteger, "0"},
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
  EXPECT_GT(def.Ignore_Bits(), 0);
}

TEST(ModelPackage, LibraryExportsExactlyWhatTheAmiFilePromises) {
  const AmiDefinition def = PackageDefinition();
  // Defined dynamic symbols of the library, as a checker lists them.
  std::set<std::string> exported;
  for (const std::string& line : Lines(CommandOutput("readelf -W --dyn-syms " + kSo))) {
    std::istringstream f(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    if (!(f >> num >> value >> size >> type >> bind >> vis >> ndx >> name)) continue;
    if (type == "FUNC" && (bind == "GLOBAL" || bind == "WEAK") && ndx != "UND") exported.insert(name);
  }
  EXPECT_EQ(exported, (std::set<std::string>{"AMI_Close", "AMI_GetWave", "AMI_Init"}));
  EXPECT_EQ(def.GetWave_Exists(), exported.count("AMI_GetWave") == 1);
  EXPECT_NO_THROW(AmiLibrary(kSo, def.GetWave_Exists()));
}

TEST(ModelPackage, LibraryNeedsNothingBeyondTheCLibraryAndLibm) {
#if defined(AMISIM_MODEL_SANITIZED)
  GTEST_SKIP() << "a sanitizer build links the sanitizer runtimes on purpose";
#else
  std::set<std::string> needed;
  for (const std::string& line : Lines(CommandOutput("readelf -d " + kSo))) {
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
  const std::string ldd = CommandOutput("ldd " + kSo);
  EXPECT_EQ(ldd.find("libstdc++"), std::string::npos) << ldd;
  EXPECT_EQ(ldd.find("libgcc_s"), std::string::npos) << ldd;
#endif
}

TEST(ModelPackage, ModelSpecificSettingsAreDeclaredAsTheModelReadsThem) {
  const AmiDefinition def = PackageDefinition();
  // Four settings, then the release as an Info parameter that hosts show.
  ASSERT_EQ(def.model.size(), 5u);
  const AmiParamDef& version = def.model[4];
  EXPECT_EQ(version.name, "Model_Version");
  EXPECT_EQ(version.usage, AmiUsage::kInfo);
  EXPECT_EQ(version.type, AmiType::kString);
  EXPECT_EQ(Default_Of(version).text, CORVANE_VERSION);
  const char* names[4] = {"TXPRECURSOR", "TXPOSTCURSOR", "TXDIFFCTRL", "PVT"};
  const char* defaults[4] = {"0", "0", "12", "0"};
  for (int i = 0; i < 4; ++i) {
    const AmiParamDef& p = def.model[static_cast<std::size_t>(i)];
    EXPECT_EQ(p.name, names[i]);
    EXPECT_TRUE(p.path.empty());
    EXPECT_EQ(p.usage, AmiUsage::kIn) << p.name;
    EXPECT_EQ(p.type, AmiType::kInteger) << p.name;
    EXPECT_EQ(Default_Of(p).text, defaults[i]) << p.name;
    EXPECT_GT(p.description.size(), 40u) << p.name;
  }
  const AmiParamDef& diff = def.model[2];
  ASSERT_EQ(diff.format, AmiFormat::kRange);
  EXPECT_EQ(diff.format_values[1].text, "0");
  EXPECT_EQ(diff.format_values[2].text, "15");
  const AmiParamDef& pvt = def.model[3];
  ASSERT_EQ(pvt.format, AmiFormat::kList);
  ASSERT_EQ(pvt.format_values.size(), 3u);
  EXPECT_EQ(pvt.list_tips.size(), 3u);
  // Within the cursor Ranges the tap magnitudes add up to the swing and the
  // main tap outweighs both side taps together: a, b >= 0 and a + b < 40.
  const AmiParamDef& pre = def.model[0];
  const AmiParamDef& post = def.model[1];
  ASSERT_EQ(pre.format, AmiFormat::kRange);
  ASSERT_EQ(post.format, AmiFormat::kRange);
  EXPECT_EQ(pre.format_values[1].text, "0");
  EXPECT_EQ(post.format_values[1].text, "0");
  EXPECT_LT(std::stoi(pre.format_values[2].text) + std::stoi(post.format_values[2].text), 40);
}

TEST(ModelPackage, OutOfRangeSettingsAreRefusedNamingTheAllowedValues) {
  const AmiDefinition def = PackageDefinition();
  struct Refused {
    const char* name;
    const char* value;
    const char* reason;
  };
  for (const Refused& r :
       {Refused{"TXDIFFCTRL", "16", "--set TXDIFFCTRL=16: out of range (allowed: 0 to 15)"},
        Refused{"PVT", "3", "--set PVT=3: not allowed (allowed: one of 0 1 2)"},
        Refused{"TXPOSTCURSOR", "25", "allowed: 0 to 24"}, Refused{"TXPRECURSOR", "-1", "allowed: 0 to 15"},
        Refused{"TXPRECURSOR", "1.5", "not a value of Type Integer"}}) {
    try {
      Checked_Parameters_In(def, {{r.name, r.value}});
      ADD_FAILURE() << r.name << "=" << r.value << " accepted";
    } catch (const RunError& e) {
      EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(Checked_Parameters_In(def, {{"TXPOSTCURSOR", "24"}, {"PVT", "2"}}), Settings(0, 24, 12, 2));

  // And as a user meets it: the command refuses before any simulation.
  const std::string cmd = std::string(AMISIM_EXE) + " --set PVT=3 --no-time-domain -o " +
                          ::testing::TempDir() + "amisim_pvt3_" + std::to_string(::getpid()) + " " + kIbs +
                          " 2>&1 >/dev/null; echo status $?";
  EXPECT_EQ(CommandOutput(cmd), "amisim: --set PVT=3: not allowed (allowed: one of 0 1 2)\nstatus 2\n");
}

TEST(ModelPackage, IbsFileIsAMinimalOutputBufferAroundTheModel) {
  const std::string text = Slurp(kIbs);
  const IbsFile ibs = Parse_IbsFile(text);
  EXPECT_EQ(ibs.file_name, "corvane_q4_vtr_ami_tx.ibs");
  for (const char* k : {"ibis_ver",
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
                        "pulldown",
                        "pullup",
                        "ramp",
                        "algorithmic_model",
                        "end_algorithmic_model",
                        "end"}) {
    EXPECT_TRUE(ibs.Has_Keyword(k)) << k;
  }
  ASSERT_EQ(ibs.models.size(), 1u);
  EXPECT_EQ(ibs.models[0].model_type, "Output");
  // One Executable line per platform, one .ami file for both.
  ASSERT_EQ(ibs.models[0].executables.size(), 2u);
  const IbsExecutable& exe = ibs.models[0].executables[0];
  EXPECT_EQ(exe.platform, "Linux_gcc_64");
  EXPECT_EQ(exe.library, "corvane_q4_vtr_ami_tx.so");
  EXPECT_EQ(exe.ami_file, "corvane_q4_vtr_ami_tx.ami");
  const IbsExecutable& windows = ibs.models[0].executables[1];
  EXPECT_EQ(windows.platform, "Windows_VisualStudio_64");
  EXPECT_EQ(windows.library, "corvane_q4_vtr_ami_tx.dll");
  EXPECT_EQ(windows.ami_file, "corvane_q4_vtr_ami_tx.ami");
  // IBIS lines (version 4.0 on) hold at most 120 characters.
  for (const std::string& line : Lines(text)) EXPECT_LE(line.size(), 120u) << line;
  // The I-V tables: voltages rising, currents monotonic (ideal 50 Ohm legs).
  for (const char* table : {"[Pulldown]", "[Pullup]"}) {
    std::istringstream in(text.substr(text.find(table)));
    std::string line;
    std::getline(in, line);
    std::vector<double> v, i;
    while (std::getline(in, line) && !line.empty() && line[0] != '[') {
      if (line[0] == '|') continue;
      v.push_back(std::stod(line));
      i.push_back(std::stod(line.substr(line.find_first_of(" \t"))));
    }
    ASSERT_GE(v.size(), 3u) << table;
    for (std::size_t k = 1; k < v.size(); ++k) {
      EXPECT_GT(v[k], v[k - 1]) << table;
      const double slope = std::string(table) == "[Pulldown]" ? 20.0 : -20.0;  // mA/V
      EXPECT_NEAR((i[k] - i[k - 1]) / (v[k] - v[k - 1]), slope, 1e-9) << table;
    }
  }
}

// ---- the transmitter on a channel, as an engineer checks it ----

class ModelLink : public ::testing::Test {
 protected:
  ModelLink() : lib(kSo, true), def(PackageDefinition()) {}

  LinkSetup Line(double loss_db, int length_ui = 64) const {
    LineSpec line;
    line.loss_db = loss_db;
    line.length = length_ui * 32;
    LinkSetup setup;
    setup.channel = Make_Line_Impulse(line);
    return setup;
  }

  AmiLibrary lib;
  AmiDefinition def;
};

TEST_F(ModelLink, ModeratePostCursorOpensTheEyeOnTheDefaultChannel) {
  const LinkSetup setup = Line(20.0);
  const PulseMetrics none = LinkSimulation(lib, def, Settings(0, 0, 12, 0), setup).statistical().link;
  const PulseMetrics moderate = LinkSimulation(lib, def, Settings(0, 10, 12, 0), setup).statistical().link;
  const PulseMetrics strong = LinkSimulation(lib, def, Settings(10, 24, 12, 0), setup).statistical().link;
  // De-emphasis gives up main cursor to cut the ISI by more than it costs.
  EXPECT_LT(moderate.main_cursor, none.main_cursor);
  EXPECT_LT(moderate.post_isi, none.post_isi - 0.1);
  EXPECT_GT(moderate.eye_height, none.eye_height + 0.1);
  // The strongest emphasis within the Ranges opens the closed eye outright.
  EXPECT_LT(none.eye_height, 0.0);
  EXPECT_GT(strong.eye_height, 0.02);
  EXPECT_GT(strong.eye_width, 4.0);  // samples
}

TEST_F(ModelLink, TimeDomainEyeHeightAgreesWithTheStatisticalOne) {
  // A moderate line of 16 UI, so that PRBS15 (every 15-bit pattern) carries
  // the worst case that the peak-distortion eye assumes.
  const LinkSetup setup = Line(10.0, 16);
  LinkSimulation sim(lib, def, Settings(0, 8, 12, 0), setup);
  TimeDomainSpec spec;
  spec.prbs_order = 15;
  spec.bits = 40000;
  spec.ignore_bits = def.Ignore_Bits();
  const TimeDomainResult td = sim.Run_Time_Domain(spec);
  const PulseMetrics& stat = sim.statistical().link;
  ASSERT_GT(stat.eye_height, 0.1);
  // The two flows see the same transmitter through different doors (the
  // returned impulse response is cut at the channel's length and carries the
  // model's half-sample differentiator; the waveform is not cut).
  EXPECT_NEAR(td.eye.height, stat.eye_height, 0.02 * stat.main_cursor)
      << "time domain " << td.eye.height << " V, statistical " << stat.eye_height << " V";
  EXPECT_NEAR(td.eye.width, stat.eye_width, 2.0)  // samples
      << "time domain " << td.eye.width << ", statistical " << stat.eye_width;
}

// Corners 0 and 1: the output stage settles within a bit, so on an ideal
// channel the cursors are the taps themselves.
struct IdealCase {
  int pre, post, diff, pvt;
};

class ModelOnIdealChannel : public ModelLink, public ::testing::WithParamInterface<IdealCase> {};

TEST_P(ModelOnIdealChannel, MainCursorIsTheSwingTimesTheMainTapShare) {
  const IdealCase& c = GetParam();
  const PulseMetrics m =
      LinkSimulation(lib, def, Settings(c.pre, c.post, c.diff, c.pvt), Line(0.0, 16)).statistical().link;
  const double swing = kSwing[c.pvt][c.diff];
  EXPECT_NEAR(m.main_cursor, swing * (80 - c.pre - c.post) / 80.0, 0.01 * swing);
  ASSERT_FALSE(m.pre_cursors.empty());
  ASSERT_FALSE(m.post_cursors.empty());
  EXPECT_NEAR(m.pre_cursors[0], -swing * c.pre / 80.0, 0.01 * swing);
  EXPECT_NEAR(m.post_cursors[0], -swing * c.post / 80.0, 0.01 * swing);
}

INSTANTIATE_TEST_SUITE_P(Settings, ModelOnIdealChannel,
                         ::testing::Values(IdealCase{0, 0, 12, 0}, IdealCase{0, 10, 12, 0},
                                           IdealCase{4, 10, 15, 1}, IdealCase{15, 24, 0, 0},
                                           IdealCase{8, 0, 7, 1}, IdealCase{0, 20, 3, 1}),
                         [](const ::testing::TestParamInfo<IdealCase>& p) {
                           return "pre" + std::to_string(p.param.pre) + "_post" +
                                  std::to_string(p.param.post) + "_diff" + std::to_string(p.param.diff) +
                                  "_pvt" + std::to_string(p.param.pvt);
                         });

// In every corner (the slow one rings past a bit), the transmitter is the
// three taps in front of one output stage: the pulse for settings (a, b) is
// the pulse for (0, 0) one bit earlier, at that time and one bit later,
// weighted -a, 80 - a - b and -b eightieths:
//   p_ab(t) = (-a p_00(t + T) + (80 - a - b) p_00(t) - b p_00(t - T)) / 80.
// Exact but for the start of AMI_Init's step pass, where the delayed taps see
// the cleared history instead of the step's level: the output stage forgets
// that within the pass in corners 0 and 1, while the slow corner's resonance
// (3.4 ns time constant) carries a trace of it, about 1e-3 of the swing after
// a 64-UI step half, into the returned response.
TEST_F(ModelLink, PulseForAnySettingsIsTheTapsAppliedToTheDefaultPulse) {
  const LinkSetup setup = Line(0.0, 64);
  const int spb = setup.samples_per_bit;
  double worst[3] = {0, 0, 0};
  for (int pvt = 0; pvt < 3; ++pvt) {
    const std::vector<double> p00 =
        LinkSimulation(lib, def, Settings(0, 0, 12, pvt), setup).statistical().link_pulse;
    auto at = [&](long k) {
      return k >= 0 && k < static_cast<long>(p00.size()) ? p00[static_cast<std::size_t>(k)] : 0.0;
    };
    for (const auto& [a, b] : {std::pair{0, 10}, std::pair{15, 24}, std::pair{6, 0}}) {
      const std::vector<double> p =
          LinkSimulation(lib, def, Settings(a, b, 12, pvt), setup).statistical().link_pulse;
      ASSERT_EQ(p.size(), p00.size());
      // Compared up to the last bit, which the cut at the impulse length
      // reaches in p_00(t + T) but not in p_ab(t).
      const double tolerance = pvt == 2 ? 2e-3 * kSwing[2][12] : 1e-9;
      for (long k = 0; k + spb < static_cast<long>(p.size()); ++k) {
        const double expected = (-a * at(k + spb) + (80 - a - b) * at(k) - b * at(k - spb)) / 80.0;
        worst[pvt] = std::max(worst[pvt], std::fabs(p[static_cast<std::size_t>(k)] - expected));
        ASSERT_NEAR(p[static_cast<std::size_t>(k)], expected, tolerance)
            << "PVT " << pvt << " a " << a << " b " << b << " sample " << k;
      }
    }
  }
  EXPECT_LT(worst[0], 1e-9);
  EXPECT_LT(worst[1], 1e-9);
  EXPECT_GT(worst[2], 1e-5) << "the slow corner's resonance no longer carries the start of the step pass";
}

// Ignore_Bits, measured: two instances with the same settings, one given a
// unit-area channel in AMI_Init (its step pass leaves the output stage
// charged) and one an all-zero channel (the output stage left at rest), are
// driven with the same PRBS; their outputs differ only by the free response of
// the output stage from the state the step pass left. Ignore_Bits must cover
// the bits until that difference stays below 1e-6 of the swing, for every
// corner and for step edges in the middle and at the very end of the pass.
long MeasureIgnoreBits(const AmiLibrary& lib, int pvt, int row_size, int edge) {
  constexpr int kSpb = 32;
  constexpr double kBit = 100e-12;
  constexpr double kDt = kBit / kSpb;
  constexpr long kBits = 1500;
  std::vector<double> charged(static_cast<std::size_t>(row_size), 0.0);
  charged[static_cast<std::size_t>(edge)] = 1.0 / kDt;
  const std::vector<double> rest(static_cast<std::size_t>(row_size), 0.0);
  const std::string settings = Settings(0, 0, 12, pvt);
  AmiInstance a(lib, charged, kDt, kBit, settings);
  AmiInstance b(lib, rest, kDt, kBit, settings);
  const double tolerance = 1e-6 * kSwing[pvt][12];
  Prbs prbs(7);
  std::vector<double> wa(1024), wb(1024);
  long last = -1;
  for (long start = 0; start < kBits * kSpb; start += 1024) {
    for (std::size_t i = 0; i < 1024; i += kSpb) {
      const double d = prbs.Next() != 0 ? 0.5 : -0.5;
      for (std::size_t j = 0; j < kSpb; ++j) wa[i + j] = wb[i + j] = d;
    }
    a.Get_Wave(wa.data(), 1024);
    b.Get_Wave(wb.data(), 1024);
    for (std::size_t i = 0; i < 1024; ++i) {
      if (std::fabs(wa[i] - wb[i]) > tolerance) last = start + static_cast<long>(i);
    }
  }
  EXPECT_LT(last, (kBits - 100) * kSpb) << "the transient outlasts the run";
  return last / kSpb + 1;
}

TEST_F(ModelLink, IgnoreBitsCoversTheStepPassTransientInEveryCorner) {
  long worst = 0;
  for (int pvt = 0; pvt < 3; ++pvt) {
    for (const int row_size : {128, 1024}) {
      for (const int edge : {row_size / 2, row_size - 4}) {
        const long bits = MeasureIgnoreBits(lib, pvt, row_size, edge);
        EXPECT_GT(bits, 0) << "PVT " << pvt << ": the step pass leaves no trace";
        worst = std::max(worst, bits);
      }
    }
  }
  // The declared value covers the worst case with at most 10 % to spare.
  EXPECT_GE(def.Ignore_Bits(), worst);
  EXPECT_LE(def.Ignore_Bits(), worst + worst / 10 + 1) << "measured " << worst;
}

}  // namespace
}  // namespace corvane::amisim
