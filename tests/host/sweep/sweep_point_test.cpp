// Points of a sweep evaluated in this process: model instances of the one
// loaded library on many threads at once (statistical and time-domain flows,
// FFTW plans made on several threads) give the rows of one thread, and the
// rows differ where the settings do.
#include "host/sweep/sweep_point.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/link/link_run.h"
#include "host/sweep/sweep_runner.h"

namespace corvane::amisim {
namespace {

TEST(SweepConcurrency, InstancesOnManyThreadsGiveTheRowsOfOne) {
  Options o;
  o.ibs_file = std::string(CORVANE_BINARY_DIR) + "/corvane_q4_vtr_ami_tx.ibs";
  o.channel_ui = 32;
  const LoadedModel model = Load_Model(o);
  SweepContext context;
  context.library = model.library.get();
  context.definition = &model.definition;
  std::string description;
  context.links.push_back(Make_Link(o, description));
  context.time_domain = true;
  context.time_domain_spec.bits = 1000;
  context.time_domain_spec.ignore_bits = 6;  // PVT 0 and 1 settle within 6 bits
  context.time_domain_spec.excerpt_bits = 0;
  std::vector<std::vector<std::pair<std::string, std::string>>> points;
  for (const char* pvt : {"0", "1"}) {
    for (const char* post : {"0", "8", "16", "24"}) points.push_back({{"PVT", pvt}, {"TXPOSTCURSOR", post}});
  }
  auto rows = [&](int threads) {
    std::vector<std::string> out;
    Run_Points_In_Order(
        0, points.size(), threads,
        [&](std::size_t k) { return Metric_Text(Evaluate_Point(context, points[k], 0), true); },
        [&](std::size_t, const std::string& row) { out.push_back(row); });
    return out;
  };
  const std::vector<std::string> one = rows(1);
  EXPECT_EQ(rows(4), one);
  EXPECT_EQ(rows(8), one);
  ASSERT_EQ(one.size(), 8u);
  for (std::size_t k = 1; k < one.size(); ++k) EXPECT_NE(one[k], one[k - 1]) << k;
}

// The same with a receiver: one receiver instance per point beside the
// transmitter's, both flows through it (its GetWave on the time domain's
// combining thread when there are pipeline workers: none here).
TEST(SweepConcurrency, ReceiverInstancesOnManyThreadsGiveTheRowsOfOne) {
  Options o;
  o.ibs_file = std::string(CORVANE_BINARY_DIR) + "/corvane_q4_vtr_ami_tx.ibs";
  o.channel_ui = 32;
  const LoadedModel model = Load_Model(o);
  o.ibs_file = std::string(CORVANE_BINARY_DIR) + "/corvane_ami_rx.ibs";
  const LoadedModel rx = Load_Model(o);
  SweepContext context;
  context.library = model.library.get();
  context.definition = &model.definition;
  context.rx_library = rx.library.get();
  context.rx_definition = &rx.definition;
  context.rx_base_sets = {{"DFE_TAPS", "4"}};
  std::string description;
  context.links.push_back(Make_Link(o, description));
  context.time_domain = true;
  context.time_domain_spec.bits = 5600;  // the receiver ignores 5000
  context.time_domain_spec.ignore_bits = 6;
  context.time_domain_spec.excerpt_bits = 0;
  std::vector<std::pair<std::vector<std::pair<std::string, std::string>>,
                        std::vector<std::pair<std::string, std::string>>>>
      points;
  for (const char* gain : {"6", "14"}) {
    for (const char* post : {"0", "16"})
      points.push_back({{{"TXPOSTCURSOR", post}}, {{"CTLE_GAIN_DB", gain}}});
  }
  auto rows = [&](int threads) {
    std::vector<std::string> out;
    Run_Points_In_Order(
        0, points.size(), threads,
        [&](std::size_t k) {
          return Metric_Text(Evaluate_Point(context, points[k].first, 0, points[k].second), true, true);
        },
        [&](std::size_t, const std::string& row) { out.push_back(row); });
    return out;
  };
  const std::vector<std::string> one = rows(1);
  EXPECT_EQ(rows(4), one);
  ASSERT_EQ(one.size(), 4u);
  for (std::size_t k = 1; k < one.size(); ++k) EXPECT_NE(one[k], one[k - 1]) << k;
  // Every point's receiver locked and counted bits, without an error.
  for (const std::string& row : one) {
    const std::size_t last = row.rfind(',');
    const std::size_t before = row.rfind(',', last - 1);
    EXPECT_GT(std::stol(row.substr(before + 1, last - before - 1)), 500) << row;
    EXPECT_EQ(row.substr(last), ",0") << row;
  }
}

}  // namespace
}  // namespace corvane::amisim
