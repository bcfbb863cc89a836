// The grid of a sweep: the values an axis spec gives, its refusals, the
// order of points and the partition into shards.
#include "host/sweep/sweep_grid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace corvane::amisim {
namespace {

AmiDefinition Definition() {
  return Parse_AmiDefinition(R"((m
  (Reserved_Parameters
    (AMI_Version (Usage Info) (Type String) (Value "7.1"))
    (Init_Returns_Impulse (Usage Info) (Type Boolean) (Value True))
    (GetWave_Exists (Usage Info) (Type Boolean) (Value True)))
  (Model_Specific
    (PRE (Usage In) (Type Integer) (Range 0 0 15))
    (GAIN (Usage In) (Type Float) (Range 1.0 0.5 2.0))
    (MODE (Usage In) (Type String) (List "fast" "slow"))
    (CORNER (Usage In) (Type Integer) (List 0 1 2))
    (STEPPED (Usage In) (Type Float) (Increment 0.2 0.0 1.0 0.25))
    (OUT (Usage Out) (Type Float) (Range 0 0 1))))
)");
}

struct AxisCase {
  const char* spec;
  std::vector<std::string> values;
};

TEST(SweepAxis, ValuesOfRangesAndLists) {
  const AmiDefinition def = Definition();
  const AxisCase cases[] = {
      {"PRE=0:3", {"0", "1", "2", "3"}},
      {"PRE=1:10:4", {"1", "5", "9"}},
      {"PRE=15:12:-1", {"15", "14", "13", "12"}},
      {"PRE=7:7", {"7"}},
      {"PRE=4,2,9", {"4", "2", "9"}},
      // lo + k step, rounded to 12 digits: 0.7 + 0.1 is not 0.7999999999999999.
      {"GAIN=0.5:1.0:0.1", {"0.5", "0.6", "0.7", "0.8", "0.9", "1"}},
      {"GAIN=2:1:-0.5", {"2", "1.5", "1"}},
      {"MODE=fast,slow", {"fast", "slow"}},
      {"MODE=\"slow\"", {"slow"}},
      {"CORNER=2,0", {"2", "0"}},
      {"STEPPED=0:1:0.5", {"0", "0.5", "1"}},
  };
  for (const AxisCase& c : cases) {
    const SweepAxis axis = Make_Axis(def, c.spec);
    EXPECT_EQ(axis.values, c.values) << c.spec;
    EXPECT_FALSE(axis.channel);
  }
}

TEST(SweepAxis, RefusesWithTheReason) {
  const AmiDefinition def = Definition();
  const std::pair<const char*, const char*> cases[] = {
      {"NOPE=1:2", "no such Model_Specific parameter"},
      {"OUT=0:1:0.5", "cannot be set"},
      {"PRE", "needs NAME=LO:HI"},
      {"PRE=", "no values"},
      {"PRE=5:2", "an empty range"},
      {"PRE=2:5:-1", "an empty range"},
      {"PRE=0:5:0", "a step of 0"},
      {"GAIN=0.5:1:0", "a step of 0"},
      {"PRE=0:16", "16 is out of range (allowed: 0 to 15)"},
      {"PRE=-1,3", "-1 is out of range"},
      {"PRE=1.5:3", "needs whole numbers"},
      {"PRE=1:2:3:4", "LO:HI or LO:HI:STEP"},
      {"GAIN=0.5:1", "needs a STEP"},
      {"GAIN=0.5:2.5:1", "2.5 is out of range"},
      {"CORNER=0,3", "3 is not allowed (allowed: one of 0 1 2)"},
      {"MODE=medium", "medium is not allowed"},
      {"PRE=1,,2", "an empty value"},
      {"STEPPED=0.1", "not on the grid"},
  };
  for (const auto& [spec, reason] : cases) {
    try {
      Make_Axis(def, spec);
      ADD_FAILURE() << spec << " was accepted";
    } catch (const SweepError& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << spec << ": " << e.what();
    }
  }
}

TEST(SweepAxis, DeclaredValuesForTheOptimiser) {
  const AmiDefinition def = Definition();
  EXPECT_EQ(Declared_Axis(*def.FindModel("PRE")).values.size(), 16u);
  EXPECT_EQ(Declared_Axis(*def.FindModel("PRE")).values.back(), "15");
  EXPECT_EQ(Declared_Axis(*def.FindModel("CORNER")).values, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(Declared_Axis(*def.FindModel("STEPPED")).values,
            (std::vector<std::string>{"0", "0.25", "0.5", "0.75", "1"}));
  EXPECT_THROW(Declared_Axis(*def.FindModel("GAIN")), SweepError);  // a Float Range is no finite set
}

TEST(SweepGrid, LastAxisFastestAndShardsPartitionIt) {
  const SweepGrid grid(
      {{"A", {"a0", "a1"}, false}, {"B", {"b0", "b1", "b2"}, false}, {"C", {"c0", "c1"}, false}});
  ASSERT_EQ(grid.size(), 12u);
  // Nested loops, A outermost, C innermost, give the points in order.
  std::size_t p = 0;
  for (std::size_t a = 0; a < 2; ++a) {
    for (std::size_t b = 0; b < 3; ++b) {
      for (std::size_t c = 0; c < 2; ++c, ++p)
        EXPECT_EQ(grid.Coordinates(p), (std::vector<std::size_t>{a, b, c}));
    }
  }
  // Every point in exactly one shard, each shard in increasing order.
  for (std::size_t n : {1u, 2u, 5u, 12u, 13u}) {
    std::multiset<std::size_t> seen;
    for (std::size_t i = 0; i < n; ++i) {
      const Shard shard{i, n};
      for (std::size_t j = 0; j < shard.Size(grid.size()); ++j) {
        EXPECT_EQ(shard.Point(j) % n, i);
        seen.insert(shard.Point(j));
      }
    }
    ASSERT_EQ(seen.size(), grid.size()) << n;
    for (std::size_t q = 0; q < grid.size(); ++q) EXPECT_EQ(seen.count(q), 1u) << n << " " << q;
  }
}

TEST(SweepGrid, Refusals) {
  EXPECT_THROW(SweepGrid({{"A", {"1"}, false}, {"A", {"2"}, false}}), SweepError);
  EXPECT_THROW(SweepGrid({{"A", {}, false}}), SweepError);
  const std::vector<std::string> big(20000, "v");
  EXPECT_THROW(SweepGrid({{"A", big, false}, {"B", big, false}}), SweepError);
  EXPECT_EQ(Parse_Shard("3/4").index, 3u);
  EXPECT_EQ(Parse_Shard("3/4").count, 4u);
  for (const char* bad : {"4/4", "-1/4", "1/0", "1", "a/b", "1/2/3", ""})
    EXPECT_THROW(Parse_Shard(bad), SweepError) << bad;
}

}  // namespace
}  // namespace corvane::amisim
