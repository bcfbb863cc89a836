// The ordered thread pool: rows reach the writer in point order whatever the
// thread count and the order the points finish in, once each, and a failing
// point stops the run with the rows before it written.
#include "host/sweep/sweep_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvane::amisim {
namespace {

// Points that finish out of order: later points are often quicker.
std::string SlowPoint(std::size_t k) {
  std::this_thread::sleep_for(std::chrono::microseconds((k * 7919) % 13 * 100));
  return "row " + std::to_string(k);
}

TEST(SweepRunnerConcurrency, RowsInPointOrderWhateverTheThreadCount) {
  for (int threads : {1, 2, 3, 8, 64}) {
    for (std::size_t first : {0u, 5u}) {
      std::vector<std::size_t> order;
      std::vector<std::size_t> progress;
      Run_Points_In_Order(
          first, 40, threads, SlowPoint,
          [&](std::size_t k, const std::string& row) {
            EXPECT_EQ(row, "row " + std::to_string(k));
            order.push_back(k);
          },
          [&](std::size_t done, std::size_t count) {
            EXPECT_EQ(count, 40 - first);
            progress.push_back(done);
          });
      ASSERT_EQ(order.size(), 40 - first) << threads;
      for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], first + i) << threads;
        EXPECT_EQ(progress[i], i + 1) << threads;
      }
    }
  }
}

TEST(SweepRunnerConcurrency, AFailingPointStopsTheRunAfterTheRowsBeforeIt) {
  for (int threads : {1, 4}) {
    std::vector<std::size_t> written;
    try {
      Run_Points_In_Order(
          0, 1000, threads,
          [](std::size_t k) {
            if (k == 17) throw std::runtime_error("point 17 refused");
            return SlowPoint(k);
          },
          [&](std::size_t k, const std::string&) { written.push_back(k); });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "point 17 refused");
    }
    ASSERT_EQ(written.size(), 17u) << threads;
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], i);
  }
}

TEST(SweepRunnerConcurrency, NothingToDo) {
  bool called = false;
  Run_Points_In_Order(
      7, 7, 4,
      [&](std::size_t) {
        called = true;
        return std::string();
      },
      [&](std::size_t, const std::string&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_GE(Available_Cores(), 1);
}

}  // namespace
}  // namespace corvane::amisim
