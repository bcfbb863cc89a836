// amisim sweep, optimise and sweep-merge as a user runs them, on the built
// transmitter model: the file is the same on any thread count, after a stop
// and resume, and as merged shards; a point is the single run at its
// settings; bad input is refused with status 2 and nothing written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/channels/touchstone_fixtures.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

namespace fs = std::filesystem;
using testing::TempFile;
using testing::TempPath;

const std::string kIbs = std::string(CORVANE_BINARY_DIR) + "/corvane_q4_vtr_ami_tx.ibs";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::istringstream in(row);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  return cells;
}

Outcome Amisim(const std::string& args) {
  const std::string out = TempPath("stdout");
  const std::string err = TempPath("stderr");
  const std::string cmd = std::string(AMISIM_EXE) + " " + args + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(cmd.c_str());
  return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
}

// A fresh folder for one run.
std::string Folder(const std::string& stem) {
  const std::string dir = TempPath(stem);
  fs::remove_all(dir);
  return dir;
}

// Two swing settings, two corners and a short time-domain run at every
// point: 5 x 3 x 2 = 30 points with the statistical and time-domain flows.
const std::string kGrid =
    "--vary TXPOSTCURSOR=0:24:6 --vary TXPRECURSOR=0,4,8 --vary PVT=0,2 --time-domain 1500 --loss-db 18 ";

TEST(Sweep, SameFileOnAnyThreadCountAndEveryPointIsTheSingleRun) {
  const std::string one = Folder("one");
  const std::string many = Folder("many");
  const Outcome a = Amisim("sweep --threads 1 " + kGrid + "-o " + one + " " + kIbs);
  ASSERT_EQ(a.status, 0) << a.err;
  const Outcome b = Amisim("sweep --threads 7 " + kGrid + "-o " + many + " " + kIbs);
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.err, "");  // no progress bar off a terminal
  const std::string csv = Slurp(one + "/sweep.csv");
  EXPECT_EQ(csv, Slurp(many + "/sweep.csv"));
  EXPECT_EQ(Slurp(one + "/sweep.info"), Slurp(many + "/sweep.info"));

  const std::vector<std::string> rows = Lines(csv);
  ASSERT_EQ(rows.size(), 31u);
  EXPECT_EQ(
      rows[0],
      "TXPOSTCURSOR,TXPRECURSOR,PVT,main_cursor_mV,isi_mV,eye_height_pd_mV,eye_width_pd_ps,eye_height_ber_mV,"
      "eye_width_ber_ps,com_dB,eye_height_td_mV,eye_width_td_ps");
  // Grid order: the last --vary fastest.
  EXPECT_EQ(rows[1].rfind("0,0,0,", 0), 0u);
  EXPECT_EQ(rows[2].rfind("0,0,2,", 0), 0u);
  EXPECT_EQ(rows[3].rfind("0,4,0,", 0), 0u);
  EXPECT_EQ(rows[30].rfind("24,8,2,", 0), 0u);

  // Point 17 (TXPOSTCURSOR=12 TXPRECURSOR=8 PVT=2) against amisim's single
  // run at those settings: its summary.csv holds the same quantities.
  const std::string single = Folder("single");
  const Outcome s =
      Amisim("--set TXPOSTCURSOR=12 --set TXPRECURSOR=8 --set PVT=2 --bits 1500 --loss-db 18 -o " + single +
             " " + kIbs);
  ASSERT_EQ(s.status, 0) << s.err;
  // summary.csv rows: "quantity",channel,channel_tx,unit.
  std::vector<std::pair<std::string, double>> summary;
  for (const std::string& line : Lines(Slurp(single + "/summary.csv"))) {
    const std::size_t close = line.find('"', 1);
    if (line.empty() || line[0] != '"' || close == std::string::npos) continue;
    const std::vector<std::string> c = Cells(line.substr(close + 2));
    if (c.size() == 3)
      summary.emplace_back(line.substr(1, close - 1) + " [" + c[2] + "]", std::atof(c[1].c_str()));
  }
  auto value = [&](const std::string& quantity) {
    for (const auto& [q, v] : summary) {
      if (q == quantity) return v;
    }
    ADD_FAILURE() << "summary.csv has no " << quantity;
    return 0.0;
  };
  const std::vector<std::string> row = Cells(rows[18]);
  ASSERT_EQ(row.size(), 12u);
  ASSERT_EQ(row[0] + row[1] + row[2], "1282");
  const double expected[] = {
      value("main cursor [mV]"),
      value("pre-cursor ISI [mV]") + value("post-cursor ISI [mV]"),
      value("eye height, statistical [mV]"),
      value("eye width, statistical [ps]"),
      value("eye height at BER [mV]"),
      value("eye width at BER [ps]"),
      value("COM [dB]"),
      value("eye height, time domain [mV]"),
      value("eye width, time domain [ps]"),
  };
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_NEAR(std::atof(row[3 + i].c_str()), expected[i], 2e-6 + 1e-8 * std::fabs(expected[i]))
        << rows[0] << " " << i;
  }

  // Without noise or jitter the received value never comes nearer the
  // threshold than the peak-distortion bound: where that eye is open, the eye
  // at any BER is at least as high and wide (to within the statistical
  // eye's voltage bins and phase steps), and never higher than the main cursor.
  int open = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::vector<std::string> c = Cells(rows[r]);
    const double main = std::atof(c[3].c_str()), pd_h = std::atof(c[5].c_str()),
                 pd_w = std::atof(c[6].c_str());
    const double ber_h = std::atof(c[7].c_str()), ber_w = std::atof(c[8].c_str());
    EXPECT_LE(ber_h, main) << rows[r];
    if (pd_h > 0.0) {
      ++open;
      EXPECT_GE(ber_h, pd_h - 0.5) << rows[r];
      EXPECT_GE(ber_w, pd_w - 1.0) << rows[r];
    }
  }
  EXPECT_GE(open, 3);
}

TEST(Sweep, TheStatisticalEyeTakesTheBerTargetAndTheNoise) {
  // A looser BER target opens the eye at BER and raises COM; noise closes
  // both; neither moves the peak-distortion eye.
  const std::string args = "--vary TXPRECURSOR=6,10 --vary TXPOSTCURSOR=20,24 ";
  auto rows = [&](const std::string& extra) {
    const std::string dir = Folder("eye");
    const Outcome o = Amisim("sweep " + extra + args + "-o " + dir + " " + kIbs);
    EXPECT_EQ(o.status, 0) << extra << o.err;
    std::vector<std::vector<double>> values;
    const std::vector<std::string> lines = Lines(Slurp(dir + "/sweep.csv"));
    for (std::size_t r = 1; r < lines.size(); ++r) {
      std::vector<double> v;
      for (const std::string& c : Cells(lines[r])) v.push_back(std::atof(c.c_str()));
      values.push_back(v);
    }
    return values;
  };
  const auto plain = rows("");
  const auto loose = rows("--ber 1e-3 ");
  const auto noisy = rows("--noise-mv 4 ");
  // Jitter closes the eye further; on this lossy line, moving each edge
  // (the default) more than moving the sampling phase.
  const auto edges = rows("--noise-mv 4 --rj-ps 1 --dj-ps 8 ");
  const auto phases = rows("--noise-mv 4 --rj-ps 1 --dj-ps 8 --jitter-model phase ");
  ASSERT_EQ(edges.size(), 4u);
  ASSERT_EQ(phases.size(), 4u);
  for (std::size_t r = 0; r < edges.size(); ++r) {
    EXPECT_LE(phases[r][6], noisy[r][6]) << r;  // eye height at BER (0 where closed)
    EXPECT_LE(edges[r][6], phases[r][6]) << r;
    EXPECT_LT(phases[r][8], noisy[r][8]) << r;  // COM
    EXPECT_LT(edges[r][8], phases[r][8]) << r;
  }
  ASSERT_EQ(plain.size(), 4u);
  ASSERT_EQ(loose.size(), 4u);
  ASSERT_EQ(noisy.size(), 4u);
  for (std::size_t r = 0; r < plain.size(); ++r) {
    EXPECT_EQ(loose[r][4], plain[r][4]);  // peak-distortion eye height
    EXPECT_EQ(noisy[r][4], plain[r][4]);
    EXPECT_GT(loose[r][6], plain[r][6]) << r;  // eye height at BER
    EXPECT_GT(loose[r][8], plain[r][8]) << r;  // COM
    EXPECT_LT(noisy[r][6], plain[r][6]) << r;
    EXPECT_LT(noisy[r][8], plain[r][8]) << r;
  }
  const Outcome bad = Amisim("sweep --ber 0.7 " + args + "-o " + Folder("bad") + " " + kIbs);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--ber must lie in"), std::string::npos) << bad.err;
}

// Jitter and noise declared in the model's .ami count in every row as the
// same command-line options do.
TEST(Sweep, DeclaredJitterCountsAsTheSameOptions) {
  std::string ami = testing::FakeAmi();
  ami.insert(ami.find("(Ignore_Bits"),
             "(Tx_Rj (Usage Info) (Type Float) (Value 2e-12)) "
             "(Rx_GaussianNoise (Usage Info) (Type Float) (Value 3e-3))\n    ");
  const std::string lib = testing::Fixture("fake_tx");
  auto sweep = [&](const std::string& extra, const std::string& ami_file) {
    const std::string dir = Folder("declared");
    const Outcome o = Amisim("sweep --vary GAIN=0.8,1.2 --time-domain 1500 " + extra + "-o " + dir + " " +
                             lib + " " + ami_file);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = Lines(Slurp(dir + "/sweep.csv"));
    return std::vector<std::string>(lines.begin() + 1, lines.end());
  };
  const std::vector<std::string> declared = sweep("", TempFile("declared.ami", ami));
  const std::vector<std::string> given =
      sweep("--rj-ps 2 --noise-mv 3 ", TempFile("plain.ami", testing::FakeAmi()));
  ASSERT_EQ(declared.size(), 2u);
  EXPECT_EQ(declared, given);
  EXPECT_NE(declared, sweep("", TempFile("plain.ami", testing::FakeAmi())));
}

TEST(Sweep, AStoppedSweepResumesToTheSameFile) {
  const std::string whole = Folder("whole");
  const std::string args = "--vary TXPRECURSOR=0:15:3 --vary TXPOSTCURSOR=0:24:2 ";
  ASSERT_EQ(Amisim("sweep " + args + "-o " + whole + " " + kIbs).status, 0);
  const std::string csv = Slurp(whole + "/sweep.csv");
  const std::vector<std::string> rows = Lines(csv);
  ASSERT_EQ(rows.size(), 1u + 6u * 13u);

  // A run stopped after 20 points, in the middle of writing the 21st row.
  const std::string stopped = Folder("stopped");
  fs::create_directories(stopped);
  fs::copy_file(whole + "/sweep.info", stopped + "/sweep.info");
  std::string prefix;
  for (std::size_t r = 0; r <= 20; ++r) prefix += rows[r] + "\n";
  std::ofstream(stopped + "/sweep.csv", std::ios::binary) << prefix << rows[21].substr(0, 9);
  const Outcome o = Amisim("sweep --threads 3 " + args + "-o " + stopped + " " + kIbs);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("58 points on 3 threads"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("20 kept from an earlier run"), std::string::npos) << o.out;
  EXPECT_EQ(Slurp(stopped + "/sweep.csv"), csv);

  // Once complete, the same command runs nothing and leaves the file as it is.
  const Outcome again = Amisim("sweep " + args + "-o " + stopped + " " + kIbs);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("run          0 points"), std::string::npos) << again.out;
  EXPECT_EQ(Slurp(stopped + "/sweep.csv"), csv);

  // Kept rows that are not this sweep's points are refused, not mixed in.
  std::ofstream(stopped + "/sweep.csv", std::ios::binary) << rows[0] << "\n" << rows[2] << "\n";
  const Outcome mixed = Amisim("sweep " + args + "-o " + stopped + " " + kIbs);
  EXPECT_EQ(mixed.status, 2);
  EXPECT_NE(mixed.err.find("row 2 is not the point 0,0,"), std::string::npos) << mixed.err;
}

TEST(Sweep, ShardsMergeIntoTheWholeRunsFiles) {
  const std::string args = "--vary TXPRECURSOR=0:15:5 --vary TXPOSTCURSOR=0:24:3 --vary TXDIFFCTRL=10,15 ";
  const std::string whole = Folder("whole");
  ASSERT_EQ(Amisim("sweep " + args + "-o " + whole + " " + kIbs).status, 0);
  std::vector<std::string> shards;
  for (int i = 0; i < 3; ++i) {
    shards.push_back(Folder("shard" + std::to_string(i)));
    const Outcome o =
        Amisim("sweep --shard " + std::to_string(i) + "/3 " + args + "-o " + shards.back() + " " + kIbs);
    ASSERT_EQ(o.status, 0) << o.err;
  }
  // Shard 1 of 3 of 72 points: points 1, 4, ..., 70.
  const std::vector<std::string> whole_rows = Lines(Slurp(whole + "/sweep.csv"));
  const std::vector<std::string> shard_rows = Lines(Slurp(shards[1] + "/sweep.csv"));
  ASSERT_EQ(shard_rows.size(), 25u);
  for (std::size_t j = 1; j < shard_rows.size(); ++j)
    EXPECT_EQ(shard_rows[j], whole_rows[1 + 1 + 3 * (j - 1)]);

  const std::string merged = Folder("merged");
  const Outcome m = Amisim("sweep-merge -o " + merged + " " + shards[2] + " " + shards[0] + " " + shards[1]);
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(Slurp(merged + "/sweep.csv"), Slurp(whole + "/sweep.csv"));
  EXPECT_EQ(Slurp(merged + "/sweep.info"), Slurp(whole + "/sweep.info"));

  // Refusals: nothing is written into the new folder.
  const std::string other = Folder("other");
  ASSERT_EQ(Amisim("sweep --shard 1/3 --loss-db 21 " + args + "-o " + other + " " + kIbs).status, 0);
  const std::string unfinished = Folder("unfinished");
  fs::create_directories(unfinished);
  fs::copy_file(shards[2] + "/sweep.info", unfinished + "/sweep.info");
  const std::vector<std::string> rows2 = Lines(Slurp(shards[2] + "/sweep.csv"));
  std::ofstream(unfinished + "/sweep.csv") << rows2[0] << "\n" << rows2[1] << "\n";
  const std::pair<std::string, const char*> refusals[] = {
      {shards[0] + " " + shards[1], "shard 2/3 is missing"},
      {shards[0] + " " + shards[1] + " " + shards[1] + " " + shards[2], "shard 1/3 is given twice"},
      {shards[0] + " " + other + " " + shards[2], "holds a shard of another command"},
      {shards[0] + " " + shards[1] + " " + unfinished, "holds 1 of the 24 points of shard 2/3"},
      {shards[0] + " " + shards[1] + " " + TempPath("nowhere"), "no sweep in"},
  };
  for (const auto& [dirs, reason] : refusals) {
    const std::string out = Folder("refused");
    const Outcome o = Amisim("sweep-merge -o " + out + " " + dirs);
    EXPECT_EQ(o.status, 2) << dirs;
    EXPECT_NE(o.err.find(reason), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(out)) << dirs;
  }
  // Merging into a shard's own folder, or over another sweep, is refused.
  EXPECT_EQ(
      Amisim("sweep-merge -o " + shards[0] + " " + shards[0] + " " + shards[1] + " " + shards[2]).status, 2);
  EXPECT_EQ(Amisim("sweep-merge -o " + other + " " + shards[0] + " " + shards[1] + " " + shards[2]).status,
            2);
}

TEST(Sweep, MoreShardsThanPoints) {
  const std::string args = "--vary TXPRECURSOR=0:2 ";
  const std::string whole = Folder("whole");
  ASSERT_EQ(Amisim("sweep " + args + "-o " + whole + " " + kIbs).status, 0);
  std::string dirs;
  for (int i = 0; i < 5; ++i) {
    const std::string dir = Folder("shard" + std::to_string(i));
    ASSERT_EQ(Amisim("sweep --shard " + std::to_string(i) + "/5 " + args + "-o " + dir + " " + kIbs).status,
              0);
    dirs += " " + dir;
  }
  // Shards 3 and 4 hold no point: their files are the header alone.
  EXPECT_EQ(Lines(Slurp(TempPath("shard4") + "/sweep.csv")).size(), 1u);
  const std::string merged = Folder("merged");
  ASSERT_EQ(Amisim("sweep-merge -o " + merged + dirs).status, 0);
  EXPECT_EQ(Slurp(merged + "/sweep.csv"), Slurp(whole + "/sweep.csv"));
  EXPECT_EQ(Slurp(merged + "/sweep.info"), Slurp(whole + "/sweep.info"));
}

TEST(Sweep, BadInputExitsWithStatusTwoAndWritesNothing) {
  const std::string channel = TempFile("channel.txt", "0\n1e10\n5e9\n2e9\n1e9\n5e8\n2e8\n1e8\n0\n0\n");
  const std::pair<const char*, const char*> cases[] = {
      {"--vary NOPE=0:3", "--vary NOPE: no such Model_Specific parameter"},
      {"--vary TXPRECURSOR=9:3", "an empty range"},
      {"--vary TXPRECURSOR=0:9:0", "a step of 0"},
      {"--vary TXPRECURSOR=0:16", "16 is out of range (allowed: 0 to 15)"},
      {"--vary PVT=0,1,3", "3 is not allowed (allowed: one of 0 1 2)"},
      {"--vary TXPRECURSOR=0:3 --shard 2/2", "--shard 2/2: I must lie in 0 .. 1"},
      {"--vary TXPRECURSOR=0:3 --shard -1/2", "--shard -1/2: I must lie in 0 .. 1"},
      {"--vary TXPRECURSOR=0:3 --set TXPRECURSOR=2", "also given with --set"},
      {"--vary TXPRECURSOR=0:3 --vary TXPRECURSOR=5", "varied twice"},
      {"--vary TXPRECURSOR=0:3 --bits 1000", "--bits is not an option of amisim sweep"},
      {"--vary TXPRECURSOR=0:3 --threads 0", "--threads must lie in 1 .. 4096"},
      {"--loss-db 20", "nothing to sweep"},
      {"--vary-channel", "--vary-channel needs one or more impulse files"},
      {"--vary-channel %CH% --impulse %CH% --vary TXPRECURSOR=1", "give the channels one way"},
  };
  for (const auto& [args, reason] : cases) {
    std::string a = args;
    for (std::size_t at; (at = a.find("%CH%")) != std::string::npos;) a.replace(at, 4, channel);
    const std::string out = Folder("refused");
    const Outcome o = Amisim("sweep " + a + " -o " + out + " " + kIbs);
    EXPECT_EQ(o.status, 2) << args << "\n" << o.err;
    EXPECT_EQ(o.err.rfind("amisim: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(reason), std::string::npos) << args << ": " << o.err;
    EXPECT_FALSE(fs::exists(out)) << args;
  }

  // A first point that fails writes nothing, so no folder is left to refuse
  // the corrected command: too few bits for Ignore_Bits and the channel (an
  // input fault, status 2), or a model that refuses AMI_Init (status 1).
  const std::string short_run = Folder("short");
  const Outcome td = Amisim("sweep --vary TXPRECURSOR=0:3 --time-domain 100 -o " + short_run + " " + kIbs);
  EXPECT_EQ(td.status, 2);
  EXPECT_NE(td.err.find("no bit reached the eye"), std::string::npos) << td.err;
  EXPECT_FALSE(fs::exists(short_run));
  const std::string refused = Folder("model_refuses");
  const Outcome model =
      Amisim("sweep --vary GAIN=0.5,1.5 -o " + refused + " " + testing::Fixture("fake_tx_refuses") + " " +
             TempFile("fake.ami", testing::FakeAmi()));
  EXPECT_EQ(model.status, 1) << model.err;
  EXPECT_NE(model.err.find("fake refusal"), std::string::npos) << model.err;
  EXPECT_FALSE(fs::exists(refused));

  // A folder of another command: refused, and its files left as they were.
  const std::string dir = Folder("taken");
  ASSERT_EQ(Amisim("sweep --vary TXPRECURSOR=0:3 -o " + dir + " " + kIbs).status, 0);
  const std::string csv = Slurp(dir + "/sweep.csv");
  const std::string info = Slurp(dir + "/sweep.info");
  const std::pair<const char*, const char*> taken[] = {
      {"--vary TXPRECURSOR=0:4", "holds a sweep of another command (differs in: vary)"},
      {"--vary TXPRECURSOR=0:3 --loss-db 10", "(differs in: line)"},
      {"--vary TXPRECURSOR=0:3 --set PVT=1", "(differs in: set)"},
      {"--vary TXPRECURSOR=0:3 --shard 0/2", "holds shard 0/1 of this sweep, not 0/2"},
  };
  for (const auto& [args, reason] : taken) {
    const Outcome o = Amisim(std::string("sweep ") + args + " -o " + dir + " " + kIbs);
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_NE(o.err.find(reason), std::string::npos) << args << ": " << o.err;
  }
  // A sweep.csv that no sweep wrote.
  const std::string foreign = Folder("foreign");
  fs::create_directories(foreign);
  std::ofstream(foreign + "/sweep.csv") << "a,b\n1,2\n";
  EXPECT_EQ(Amisim("sweep --vary TXPRECURSOR=0:3 -o " + foreign + " " + kIbs).status, 2);
  EXPECT_EQ(Slurp(foreign + "/sweep.csv"), "a,b\n1,2\n");
  EXPECT_EQ(Slurp(dir + "/sweep.csv"), csv);
  EXPECT_EQ(Slurp(dir + "/sweep.info"), info);
}

TEST(Sweep, ChannelsAreAnAxis) {
  // Two channels: the built-in line's impulse response written out at two
  // losses, read back as impulse files.
  std::vector<std::string> files;
  for (const char* loss : {"10", "25"}) {
    const std::string run = Folder(std::string("line") + loss);
    ASSERT_EQ(Amisim(std::string("--no-time-domain --loss-db ") + loss + " -o " + run + " " + kIbs).status,
              0);
    std::string column;
    for (const std::string& line : Lines(Slurp(run + "/impulse.csv"))) {
      const std::vector<std::string> c = Cells(line);
      if (c.size() == 3 && c[0] != "time_ps") column += c[1] + "\n";
    }
    files.push_back(TempFile(std::string("line") + loss + ".txt", column));
  }
  const std::string dir = Folder("channels");
  const Outcome o = Amisim("sweep --vary-channel " + files[0] + " " + files[1] +
                           " --vary TXPOSTCURSOR=0,12 -o " + dir + " " + kIbs);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> rows = Lines(Slurp(dir + "/sweep.csv"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].rfind("channel,TXPOSTCURSOR,main_cursor_mV,", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind(files[0] + ",0,", 0), 0u);
  EXPECT_EQ(rows[4].rfind(files[1] + ",12,", 0), 0u);
  // More loss, smaller main cursor.
  EXPECT_GT(std::atof(Cells(rows[1])[2].c_str()), std::atof(Cells(rows[3])[2].c_str()));
}

TEST(Sweep, TouchstoneChannelsWithCrosstalkAreAnAxis) {
  // Two lengths of a coupled pair as the through channel, and the pair's far
  // end crosstalk of the shorter one as an aggressor path.
  using testing::Coupled_Pair;
  using testing::Linear_Grid;
  using testing::Rlgc;
  auto pair = [](double length) {
    return Coupled_Pair(Linear_Grid(10e6, 20e6, 1000), Rlgc{6.0, 30.0, 380e-9, 2e-12, 110e-12, length},
                        Rlgc{6.0, 30.0, 320e-9, 4e-12, 150e-12, length});
  };
  const std::string shorter = TempPath("short.s4p");
  const std::string longer = TempPath("long.s4p");
  testing::Write_Touchstone(shorter, pair(0.1), testing::WriteSpec{});
  testing::Write_Touchstone(longer, pair(0.3), testing::WriteSpec{});
  const std::string dir = Folder("touchstone");
  const std::string common = "--fext " + shorter + " --aggressor-set TXDIFFCTRL=15 ";
  const Outcome o = Amisim("sweep --vary-channel " + shorter + " " + longer + " --vary TXPOSTCURSOR=0,12 " +
                           common + "-o " + dir + " " + kIbs);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> rows = Lines(Slurp(dir + "/sweep.csv"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3].rfind(longer + ",0,", 0), 0u) << rows[3];
  // The longer line: less main cursor.
  EXPECT_GT(std::atof(Cells(rows[1])[2].c_str()), std::atof(Cells(rows[3])[2].c_str()));

  // Point 3 against the single run on that channel with the same crosstalk.
  const std::string single = Folder("single");
  const Outcome s = Amisim("--channel " + longer + " --set TXPOSTCURSOR=12 " + common +
                           "--no-time-domain -o " + single + " " + kIbs);
  ASSERT_EQ(s.status, 0) << s.err;
  std::string com, height;
  for (const std::string& line : Lines(Slurp(single + "/summary.csv"))) {
    if (line.rfind("\"COM\",,", 0) == 0) com = Cells(line)[2];
    if (line.rfind("\"eye height at BER\",,", 0) == 0) height = Cells(line)[2];
  }
  const std::vector<std::string> row = Cells(rows[4]);
  EXPECT_NEAR(std::atof(row[6].c_str()), std::atof(height.c_str()), 2e-6) << rows[4];
  EXPECT_NEAR(std::atof(row[8].c_str()), std::atof(com.c_str()), 2e-6) << rows[4];

  // The crosstalk is part of the command: without it, the folder is refused.
  const Outcome other = Amisim("sweep --vary-channel " + shorter + " " + longer +
                               " --vary TXPOSTCURSOR=0,12 -o " + dir + " " + kIbs);
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("crosstalk"), std::string::npos) << other.err;
}

const std::string kRxIbs = std::string(CORVANE_BINARY_DIR) + "/corvane_ami_rx.ibs";

// rx_summary.csv of a single run: quantity -> value.
std::vector<std::pair<std::string, double>> Rx_Summary(const std::string& dir) {
  std::vector<std::pair<std::string, double>> rows;
  for (const std::string& line : Lines(Slurp(dir + "/rx_summary.csv"))) {
    const std::size_t close = line.find('"', 1);
    if (line.empty() || line[0] != '"' || close == std::string::npos) continue;
    rows.emplace_back(line.substr(1, close - 1), std::atof(line.c_str() + close + 2));
  }
  return rows;
}

// A sweep over receiver and transmitter settings on a Touchstone channel
// with far-end crosstalk: the same file on any thread count, each row the
// single run with the receiver at its settings (the crosstalk through the
// receiver's CTLE in both), the receiver's files and settings part of the
// command, and its bad values refused.
TEST(Sweep, WithAReceiverEveryRowIsTheSingleRunThroughIt) {
  using testing::Coupled_Pair;
  using testing::Linear_Grid;
  using testing::Rlgc;
  auto pair = [](double length) {
    return Coupled_Pair(Linear_Grid(10e6, 20e6, 1000), Rlgc{6.0, 30.0, 380e-9, 2e-12, 110e-12, length},
                        Rlgc{6.0, 30.0, 320e-9, 4e-12, 150e-12, length});
  };
  const std::string line = TempPath("rx_line.s4p");
  const std::string next = TempPath("rx_next.s4p");
  testing::Write_Touchstone(line, pair(0.3), testing::WriteSpec{});
  testing::Write_Touchstone(next, pair(0.05), testing::WriteSpec{});
  const std::string link = "--channel " + line + " --fext " + next + " --aggressor-set TXDIFFCTRL=0 --rx " +
                           kRxIbs + " --rx-set DFE_TAPS=4 ";
  const std::string args = link + "--vary rx:CTLE_GAIN_DB=6,14 --vary TXPOSTCURSOR=0,12 --time-domain 7000 ";
  const std::string one = Folder("rx_one");
  const std::string many = Folder("rx_many");
  const Outcome a = Amisim("sweep --threads 1 " + args + "-o " + one + " " + kIbs);
  ASSERT_EQ(a.status, 0) << a.err;
  const Outcome b = Amisim("sweep --threads 5 " + args + "-o " + many + " " + kIbs);
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string csv = Slurp(one + "/sweep.csv");
  EXPECT_EQ(csv, Slurp(many + "/sweep.csv"));
  const std::vector<std::string> rows = Lines(csv);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0],
            "rx:CTLE_GAIN_DB,TXPOSTCURSOR,main_cursor_mV,isi_mV,eye_height_pd_mV,eye_width_pd_ps,"
            "eye_height_ber_mV,eye_width_ber_ps,com_dB,eye_height_td_mV,eye_width_td_ps,bits_td,errors_td");
  const std::string info = Slurp(one + "/sweep.info");
  for (const char* key :
       {"\nrx_ami ", "\nrx_library ", "\nrx_set DFE_TAPS=4\n", "\nvary rx:CTLE_GAIN_DB=6,14\n"})
    EXPECT_NE(info.find(key), std::string::npos) << key << info;

  // Rows 1 and 4 against the single run at their settings.
  const double ui_ps = 100.0;
  for (const std::size_t r : {1u, 4u}) {
    const std::vector<std::string> row = Cells(rows[r]);
    ASSERT_EQ(row.size(), 13u);
    const std::string single = Folder("rx_single");
    const Outcome s = Amisim("--rx-set CTLE_GAIN_DB=" + row[0] + " --set TXPOSTCURSOR=" + row[1] + " " +
                             link + "--bits 7000 -o " + single + " " + kIbs);
    ASSERT_EQ(s.status, 0) << s.err;
    std::vector<std::pair<std::string, double>> summary = Rx_Summary(single);
    auto value = [&](const std::string& quantity) {
      for (const auto& [q, v] : summary) {
        if (q == quantity) return v;
      }
      ADD_FAILURE() << "rx_summary.csv has no " << quantity;
      return 0.0;
    };
    EXPECT_GT(value("crosstalk peak to peak after Rx, FEXT 1 (" + next + ")"), 0.0);
    const double expected[] = {value("main cursor"),
                               value("pre-cursor ISI") + value("post-cursor ISI"),
                               value("eye height, statistical"),
                               value("eye width, statistical") * ui_ps,
                               value("eye height at BER 1e-12, statistical"),
                               value("eye width at BER 1e-12, statistical") * ui_ps,
                               value("COM-style margin"),
                               value("eye height at the recovered clock"),
                               value("eye width at the recovered clock") * ui_ps,
                               value("bits compared"),
                               value("bit errors")};
    for (std::size_t i = 0; i < 11; ++i) {
      EXPECT_NEAR(std::atof(row[2 + i].c_str()), expected[i], 2e-6 + 1e-8 * std::fabs(expected[i]))
          << rows[0] << " " << i << "\n"
          << rows[r];
    }
    EXPECT_GT(std::atof(row[11].c_str()), 1000.0);  // locked and counting
  }
  // More boost, more main cursor at the receiver's output.
  EXPECT_GT(std::atof(Cells(rows[3])[2].c_str()), std::atof(Cells(rows[1])[2].c_str()));

  // The receiver's settings are part of the command.
  const Outcome other = Amisim("sweep " + link +
                               "--rx-set DFE_MODE=off --vary rx:CTLE_GAIN_DB=6,14 "
                               "--vary TXPOSTCURSOR=0,12 --time-domain 7000 -o " +
                               one + " " + kIbs);
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("(differs in: rx_set)"), std::string::npos) << other.err;
  EXPECT_EQ(Slurp(one + "/sweep.csv"), csv);

  const std::pair<std::string, const char*> cases[] = {
      {"--vary rx:CTLE_GAIN_DB=0:8:4", "needs a receiver (--rx)"},
      {"--rx " + kRxIbs + " --vary rx:NOPE=1,2", "--vary rx:NOPE: no such Model_Specific parameter"},
      {"--rx " + kRxIbs + " --vary rx:CTLE_GAIN_DB=0:40:10",
       "--vary rx:CTLE_GAIN_DB=0:40:10: 40 is out of range"},
      {"--rx " + kRxIbs + " --vary rx:DFE_MODE=\\\"off\\\",\\\"on\\\"", "on is not allowed"},
      {"--rx " + kRxIbs + " --rx-set DFE_TAPS=2 --vary rx:DFE_TAPS=2,4", "also given with --rx-set"},
      {"--rx " + kRxIbs + " --rx-set DFE_TAPS=40 --vary TXPRECURSOR=0,1", "receiver: --rx-set DFE_TAPS=40"},
      {"--rx " + kRxIbs + " --vary rx:CTLE_GAIN_DB=6 --time-domain 3000",
       "no bit reached the receiver's count"},
  };
  for (const auto& [bad, reason] : cases) {
    const std::string out = Folder("rx_refused");
    const Outcome o = Amisim("sweep " + bad + " -o " + out + " " + kIbs);
    EXPECT_EQ(o.status, 2) << bad << "\n" << o.err;
    EXPECT_NE(o.err.find(reason), std::string::npos) << bad << ": " << o.err;
    EXPECT_FALSE(fs::exists(out)) << bad;
  }
}

// The optimiser takes the receiver's settings into its exhaustive search.
TEST(Optimise, CoOptimisesTheReceiversSettings) {
  const std::string dir = Folder("rx_optimise");
  const Outcome o =
      Amisim("optimise --rx " + kRxIbs +
             " --vary rx:CTLE_GAIN_DB=0,8,16 --vary TXPRECURSOR=0,5 --vary TXPOSTCURSOR=0:24:8 -o " + dir +
             " " + kIbs);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> rows = Lines(Slurp(dir + "/sweep.csv"));
  ASSERT_EQ(rows.size(), 1u + 3u * 2u * 4u);
  EXPECT_EQ(rows[0].rfind("rx:CTLE_GAIN_DB,TXPRECURSOR,TXPOSTCURSOR,", 0), 0u) << rows[0];
  std::size_t best = 1;
  std::vector<double> gains;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (std::atof(Cells(rows[r])[9].c_str()) > std::atof(Cells(rows[best])[9].c_str())) best = r;
  }
  const std::vector<std::string> c = Cells(rows[best]);
  EXPECT_NE(o.out.find("best         rx:CTLE_GAIN_DB=" + c[0] + " TXPRECURSOR=" + c[1] +
                       " TXPOSTCURSOR=" + c[2] + ": com " + c[9] + " dB"),
            std::string::npos)
      << o.out;
  EXPECT_NE(c[0], "0");  // on the 20 dB line the receiver's boost helps
}

TEST(Optimise, BestPointAndRunnerUpOfTheWholeGrid) {
  const std::string dir = Folder("optimise");
  struct Metric {
    const char* option;
    const char* column;
    const char* unit;
  };
  const Metric metrics[] = {{"peak-distortion", "eye_height_pd_mV", "mV"},
                            {"com", "com_dB", "dB"},
                            {"eye-height-ber", "eye_height_ber_mV", "mV"},
                            {"eye-width-ber", "eye_width_ber_ps", "ps"}};
  for (const Metric& m : metrics) {
    // The same grid each time: after the first, the folder's rows are kept.
    const Outcome o = Amisim(std::string("optimise --metric ") + m.option + " --vary TXDIFFCTRL=6,15 -o " +
                             dir + " " + kIbs);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> rows = Lines(Slurp(dir + "/sweep.csv"));
    // Every declared pre- and post-cursor setting, at both swings.
    ASSERT_EQ(rows.size(), 1u + 2u * 16u * 25u);
    EXPECT_EQ(rows[0].rfind("TXDIFFCTRL,TXPRECURSOR,TXPOSTCURSOR,", 0), 0u) << rows[0];
    const std::vector<std::string> header = Cells(rows[0]);
    const std::size_t col =
        static_cast<std::size_t>(std::find(header.begin(), header.end(), m.column) - header.begin());
    ASSERT_LT(col, header.size()) << m.column;
    // The best and second-best values, found here by a plain scan (the
    // first in grid order wins a tie).
    std::size_t best = 1, second = 0;
    auto at = [&](std::size_t r) { return std::atof(Cells(rows[r])[col].c_str()); };
    for (std::size_t r = 2; r < rows.size(); ++r) {
      if (at(r) > at(best)) {
        second = best;
        best = r;
      } else if (second == 0 || at(r) > at(second)) {
        second = r;
      }
    }
    const std::vector<std::string> b = Cells(rows[best]);
    const std::vector<std::string> s = Cells(rows[second]);
    // The larger swing opens the eye higher; COM and the width are ratios
    // and times, the same at both swings (to rounding), so either may win.
    if (std::string(m.unit) == "mV") {
      EXPECT_EQ(b[0], "15") << m.option;
    }
    EXPECT_NE(o.out.find("best         TXDIFFCTRL=" + b[0] + " TXPRECURSOR=" + b[1] +
                         " TXPOSTCURSOR=" + b[2] + ": " + m.option + " " + b[col] + " " + m.unit),
              std::string::npos)
        << o.out;
    char margin[64];
    std::snprintf(margin, sizeof margin, "(margin %.6f %s)", at(best) - at(second), m.unit);
    EXPECT_NE(
        o.out.find("runner-up    TXDIFFCTRL=" + s[0] + " TXPRECURSOR=" + s[1] + " TXPOSTCURSOR=" + s[2]),
        std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find(margin), std::string::npos) << o.out;
    if (std::system("/usr/bin/python3 -c 'import matplotlib' 2>/dev/null") == 0) {
      EXPECT_TRUE(fs::exists(dir + "/optimise_" + m.option + ".png")) << o.err;
    }
  }
  // A sweep of the same grid is the same command: its folder is the optimiser's.
  const Outcome sweep = Amisim(
      "sweep --vary TXDIFFCTRL=6,15 --vary TXPRECURSOR=0:15 --vary TXPOSTCURSOR=0:24 -o " + dir + " " + kIbs);
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  EXPECT_NE(sweep.out.find("800 kept from an earlier run"), std::string::npos) << sweep.out;
}

TEST(Optimise, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"--metric height", "--metric must be one of"},
      {"--set TXPOSTCURSOR=3", "the optimiser varies it"},
      {"--pre NOPE", "--pre NOPE: no such Model_Specific In parameter"},
      {"--pre PVT --post PVT", "both PVT"},
      {"--shard 0/2", "unknown option --shard"},
  };
  for (const auto& [args, reason] : cases) {
    const std::string out = Folder("refused");
    const Outcome o = Amisim(std::string("optimise ") + args + " -o " + out + " " + kIbs);
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_NE(o.err.find(reason), std::string::npos) << args << ": " << o.err;
    EXPECT_FALSE(fs::exists(out)) << args;
  }
}

}  // namespace
}  // namespace corvane::amisim
