// amisim sweep-merge as a user runs it: shards of a sweep join into the
// whole run's files, in any order; mismatched, missing or unfinished shards
// are refused with nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/sweep/sweep_fixture.h"

namespace corvane::amisim::sweep_testing {
namespace {

// Runs the unsharded sweep as the reference, then the same sweep in three shards, and expects the
// merge to reproduce both sweep.csv and sweep.info exactly. The shard folders stay in place
// afterwards and feed the refusal cases, so they must not be cleared midway.
TEST(SweepMerge, ShardsMergeIntoTheWholeRunsFiles) {
  // 4 precursor values (0, 5, 10, 15) times 9 postcursor values (0 to 24 by 3) times 2 swings give
  // 72 points, 24 per shard. The trailing space separates these options from the -o appended to
  // them.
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
  // The header plus 24 points.
  ASSERT_EQ(shard_rows.size(), 25u);
  // Row 0 is the header in both files, hence one of the added ones; the other is the shard index.
  // Row j = 1 matches whole row 2 (point 1), and j = 24 matches whole row 71 (point 70).
  for (std::size_t j = 1; j < shard_rows.size(); ++j)
    EXPECT_EQ(shard_rows[j], whole_rows[1 + 1 + 3 * (j - 1)]);

  const std::string merged = Folder("merged");
  // The shards are passed as 2, 0, 1, so joining them in argument order would not match the whole
  // run.
  const Outcome m = Amisim("sweep-merge -o " + merged + " " + shards[2] + " " + shards[0] + " " + shards[1]);
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(Slurp(merged + "/sweep.csv"), Slurp(whole + "/sweep.csv"));
  EXPECT_EQ(Slurp(merged + "/sweep.info"), Slurp(whole + "/sweep.info"));

  // Refusals: nothing is written into the new folder.
  const std::string other = Folder("other");
  // Same shard index and sweep options as shards[1]; only the added --loss-db makes it another
  // command.
  ASSERT_EQ(Amisim("sweep --shard 1/3 --loss-db 21 " + args + "-o " + other + " " + kIbs).status, 0);
  const std::string unfinished = Folder("unfinished");
  // Folder only clears the path and returns it, so the directory has to be made before the copy.
  fs::create_directories(unfinished);
  fs::copy_file(shards[2] + "/sweep.info", unfinished + "/sweep.info");
  const std::vector<std::string> rows2 = Lines(Slurp(shards[2] + "/sweep.csv"));
  // The header and one point out of 24. The temporary stream closes at the end of this statement,
  // so the rows are on disk before amisim reads them.
  std::ofstream(unfinished + "/sweep.csv") << rows2[0] << "\n" << rows2[1] << "\n";
  const std::pair<std::string, const char*> refusals[] = {
      {shards[0] + " " + shards[1], "shard 2/3 is missing"},
      {shards[0] + " " + shards[1] + " " + shards[1] + " " + shards[2], "shard 1/3 is given twice"},
      {shards[0] + " " + other + " " + shards[2], "holds a shard of another command"},
      {shards[0] + " " + shards[1] + " " + unfinished, "holds 1 of the 24 points of shard 2/3"},
      {shards[0] + " " + shards[1] + " " + TempPath("nowhere"), "no sweep in"},
  };
  for (const auto& [dirs, reason] : refusals) {
    // Cleared before each case and not created, so the folder existing afterwards would mean the
    // refused merge had made it.
    const std::string out = Folder("refused");
    const Outcome o = Amisim("sweep-merge -o " + out + " " + dirs);
    EXPECT_EQ(o.status, 2) << dirs;
    EXPECT_NE(o.err.find(reason), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(out)) << dirs;
  }
  // Merging into a shard's own folder, or over another sweep, is refused.
  EXPECT_EQ(
      Amisim("sweep-merge -o " + shards[0] + " " + shards[0] + " " + shards[1] + " " + shards[2]).status, 2);
  // These three shards merged with status 0 above, which leaves the occupied destination as the
  // reason for status 2.
  EXPECT_EQ(Amisim("sweep-merge -o " + other + " " + shards[0] + " " + shards[1] + " " + shards[2]).status,
            2);
}

TEST(SweepMerge, MoreShardsThanPoints) {
  // Three points, 0, 1 and 2, over five shards: shards 0 to 2 get one each.
  const std::string args = "--vary TXPRECURSOR=0:2 ";
  const std::string whole = Folder("whole");
  ASSERT_EQ(Amisim("sweep " + args + "-o " + whole + " " + kIbs).status, 0);
  std::string dirs;
  for (int i = 0; i < 5; ++i) {
    // TempPath with the same stem finds this folder again below; calling Folder a second time
    // would delete it.
    const std::string dir = Folder("shard" + std::to_string(i));
    ASSERT_EQ(Amisim("sweep --shard " + std::to_string(i) + "/5 " + args + "-o " + dir + " " + kIbs).status,
              0);
    // Each entry brings its own leading space, so dirs can follow the output folder directly in
    // the merge command.
    dirs += " " + dir;
  }
  // Shards 3 and 4 hold no point: their files are the header alone.
  EXPECT_EQ(Lines(Slurp(TempPath("shard4") + "/sweep.csv")).size(), 1u);
  const std::string merged = Folder("merged");
  ASSERT_EQ(Amisim("sweep-merge -o " + merged + dirs).status, 0);
  EXPECT_EQ(Slurp(merged + "/sweep.csv"), Slurp(whole + "/sweep.csv"));
  EXPECT_EQ(Slurp(merged + "/sweep.info"), Slurp(whole + "/sweep.info"));
}

}  // namespace
}  // namespace corvane::amisim::sweep_testing
