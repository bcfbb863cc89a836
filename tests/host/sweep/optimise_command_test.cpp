// amisim optimise as a user runs it: the best point and the runner-up of the
// whole grid by each metric, co-optimised receiver settings, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/sweep/sweep_fixture.h"

namespace corvane::amisim::sweep_testing {
namespace {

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
    // Each axis at whose end of the swept values the best point lies is
    // named on an edge line, and no other.
    struct Axis {
      const char* name;
      int lo, hi;
    };
    const Axis axes[] = {{"TXDIFFCTRL", 6, 15}, {"TXPRECURSOR", 0, 15}, {"TXPOSTCURSOR", 0, 24}};
    for (std::size_t a = 0; a < 3; ++a) {
      const int v = std::atoi(b[a].c_str());
      const std::string edge = std::string("edge         ") + axes[a].name + "=" + b[a] + " is the " +
                               (v == axes[a].hi ? "upper" : "lower") + " end of the range swept (" +
                               std::to_string(axes[a].lo) + " to " + std::to_string(axes[a].hi) + ")";
      EXPECT_EQ(o.out.find(edge) != std::string::npos, v == axes[a].lo || v == axes[a].hi)
          << m.option << " " << edge << "\n"
          << o.out;
    }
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
}  // namespace corvane::amisim::sweep_testing
