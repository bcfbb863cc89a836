// The output writer: a file appears whole under its name or not at all, even
// when the writing process is killed; a folder's files that amisim did not
// write are never replaced.
#include "host/reports/output_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempPath("out");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Names in the folder other than the target names given.
  int Others(const std::string& except) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) n += e.path().filename() != except ? 1 : 0;
    return n;
  }
  fs::path dir_;
};

TEST_F(OutputFiles, UncommittedFileLeavesTheTargetAsItWasAndNoTemporary) {
  const fs::path target = dir_ / "waveform.csv";
  std::ofstream(target) << "old\n";
  {
    AtomicFile f(target.string());
    f.out() << "half of a new";
  }
  EXPECT_EQ(Slurp(target), "old\n");
  EXPECT_EQ(Others("waveform.csv"), 0);
  {
    AtomicFile f(target.string());
    f.out() << "new\n";
    f.Commit();
  }
  EXPECT_EQ(Slurp(target), "new\n");
  EXPECT_EQ(Others("waveform.csv"), 0);
}

// SIGKILL in the middle of writing: the target keeps its old content whole;
// what is left is a dot-file ending in ".tmp", not a truncated result.
TEST_F(OutputFiles, KilledWriterLeavesNoTruncatedFile) {
  const fs::path target = dir_ / "waveform.csv";
  std::ofstream(target) << "old\n";
  const pid_t pid = fork();
  if (pid == 0) {
    AtomicFile f(target.string());
    for (int i = 0; i < 100000; ++i) f.out() << i << ",1.0,2.0\n";
    f.out().flush();
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Slurp(target), "old\n");
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    if (name == "waveform.csv") continue;
    EXPECT_EQ(name.front(), '.') << name;
    EXPECT_EQ(e.path().extension(), ".tmp") << name;
  }
}

TEST_F(OutputFiles, FolderReplacesOnlyWhatAmisimWrote) {
  std::ofstream(dir_ / "eye.csv") << "someone else's\n";
  OutputFolder folder(dir_.string());
  EXPECT_THROW(folder.Claim({"impulse.csv", "eye.csv"}), OutputError);
  EXPECT_FALSE(fs::exists(dir_ / OutputFolder::kListName));  // nothing claimed, nothing written
  folder.Claim({"impulse.csv"});
  {
    AtomicFile f(folder.Path("impulse.csv"));
    f.out() << "1\n";
    f.Commit();
  }
  // A later run may replace amisim's own file, still not the other one.
  OutputFolder again(dir_.string());
  EXPECT_NO_THROW(again.Claim({"impulse.csv"}));
  EXPECT_THROW(again.Claim({"eye.csv"}), OutputError);
  EXPECT_EQ(Slurp(dir_ / "eye.csv"), "someone else's\n");
}

// A run that claims its whole set removes the listed files of an earlier run
// it does not write (a statistical-only run after a full one), keeps every
// file amisim did not write, and lists only its own names.
TEST_F(OutputFiles, WholeRunClaimRemovesAnEarlierRunsOtherFiles) {
  {
    OutputFolder first(dir_.string());
    first.Claim_Run({"summary.csv", "eye.csv", "waveform.csv"});
    for (const char* name : {"summary.csv", "eye.csv", "waveform.csv"}) std::ofstream(dir_ / name) << "1\n";
  }
  std::ofstream(dir_ / "notes.txt") << "mine\n";
  OutputFolder second(dir_.string());
  second.Claim_Run({"summary.csv", "bathtub.csv"});
  EXPECT_TRUE(fs::exists(dir_ / "summary.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "eye.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "waveform.csv"));
  EXPECT_EQ(Slurp(dir_ / "notes.txt"), "mine\n");
  const std::string list = Slurp(dir_ / OutputFolder::kListName);
  EXPECT_NE(list.find("\nbathtub.csv\nsummary.csv\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("eye.csv"), std::string::npos) << list;
}

// -o that cannot be a folder: refused with the system's reason, before
// anything is created; a claim refused for a file in the way creates nothing
// either, not even the folder or its list.
TEST_F(OutputFiles, UnusableFolderIsRefusedWithTheReasonAndNothingWritten) {
  std::ofstream(dir_ / "afile.txt") << "x\n";
  struct Case {
    std::string dir;
    std::string reason;
  };
  const Case cases[] = {
      {(dir_ / "afile.txt").string(),
       "cannot create folder " + (dir_ / "afile.txt").string() + ": Not a directory"},
      {(dir_ / "afile.txt" / "sub").string(), "cannot create folder " +
                                                  (dir_ / "afile.txt" / "sub").string() + ": " +
                                                  (dir_ / "afile.txt").string() + ": Not a directory"},
  };
  for (const Case& c : cases) {
    try {
      OutputFolder::Check_Usable(c.dir);
      ADD_FAILURE() << c.dir << " accepted";
    } catch (const OutputError& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
    EXPECT_THROW(OutputFolder{c.dir}, OutputError) << c.dir;
  }
  if (geteuid() != 0) {  // root may write anywhere
    fs::create_directories(dir_ / "locked");
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    try {
      OutputFolder::Check_Usable((dir_ / "locked" / "run").string());
      ADD_FAILURE() << "a folder under a read-only one accepted";
    } catch (const OutputError& e) {
      EXPECT_NE(std::string(e.what()).find(": Permission denied"), std::string::npos) << e.what();
    }
    fs::permissions(dir_ / "locked", fs::perms::owner_all);
  }
  const fs::path fresh = dir_ / "fresh";
  std::ofstream(dir_ / "eye.csv") << "someone else's\n";
  OutputFolder folder(fresh.string());
  EXPECT_FALSE(fs::exists(fresh));  // nothing created by looking
  fs::create_directories(fresh);
  std::ofstream(fresh / "eye.csv") << "someone else's\n";
  EXPECT_THROW(OutputFolder(fresh.string()).Claim_Run({"summary.csv", "eye.csv"}), OutputError);
  EXPECT_FALSE(fs::exists(fresh / OutputFolder::kListName));
  EXPECT_FALSE(fs::exists(fresh / "summary.csv"));
}

}  // namespace
}  // namespace corvane::amisim
