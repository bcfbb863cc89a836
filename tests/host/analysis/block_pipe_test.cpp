#include "host/analysis/block_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/link/link_options.h"
#include "host/link/link_run.h"

namespace corvane::amisim {
namespace {

// The consumer sees the stream pushed, in order and whole, however the pushes
// and the ring's blocks cut it; a ring of one block still moves everything.
TEST(Pipeline, BlockPipeHandsOnTheStreamInOrder) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> size(0, 700);
  std::vector<double> sent;
  for (int i = 0; i < 50000; ++i) sent.push_back(static_cast<double>(rng()) / 7.0);
  for (std::size_t depth : {1u, 3u, 8u}) {
    std::vector<double> got;
    BlockPipe pipe([&](const double* x, std::size_t n) { got.insert(got.end(), x, x + n); }, 97, depth);
    for (std::size_t at = 0; at < sent.size();) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size(rng)), sent.size() - at);
      pipe.Push(sent.data() + at, n);
      at += n;
    }
    pipe.Finish();
    EXPECT_EQ(got, sent) << "depth " << depth;
  }
}

// A consumer's error reaches the producer (by a later Push or by Finish), and
// nothing after it is consumed.
TEST(Pipeline, BlockPipeRethrowsTheConsumersError) {
  long consumed = 0;
  BlockPipe pipe(
      [&](const double*, std::size_t n) {
        consumed += static_cast<long>(n);
        if (consumed >= 30) throw std::runtime_error("receiver refused");
      },
      10, 2);
  const std::vector<double> block(10, 1.0);
  try {
    for (int i = 0; i < 1000; ++i) pipe.Push(block.data(), block.size());
    pipe.Finish();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "receiver refused");
  }
  EXPECT_THROW(pipe.Finish(), std::runtime_error);
  EXPECT_EQ(consumed, 30);
}

// Slots are consumed in the order committed, filled in place (the buffers
// sized at construction never move), a slot acquired and not committed is
// handed out again and never consumed, and a consumer's error reaches the
// producer.
TEST(Pipeline, SlotPipeHandsOnCommittedSlotsInOrder) {
  struct Slot {
    std::vector<int> values;
    const int* storage = nullptr;
  };
  for (std::size_t depth : {1u, 2u, 8u}) {
    std::vector<Slot> slots(depth);
    for (Slot& s : slots) {
      s.values.reserve(64);
      s.storage = s.values.data();
    }
    std::vector<int> got;
    bool moved = false;
    SlotPipe<Slot> pipe(
        [&](Slot& s) {
          moved = moved || s.values.data() != s.storage;
          got.insert(got.end(), s.values.begin(), s.values.end());
        },
        std::move(slots));
    std::vector<int> sent;
    for (int block = 0; block < 500; ++block) {
      Slot& s = pipe.Acquire();
      s.values.assign(static_cast<std::size_t>(block % 64), 0);
      for (std::size_t k = 0; k < s.values.size(); ++k) s.values[k] = block * 100 + static_cast<int>(k);
      if (block % 7 == 3) continue;  // abandoned: the next Acquire refills it
      sent.insert(sent.end(), s.values.begin(), s.values.end());
      pipe.Commit();
    }
    pipe.Finish();
    EXPECT_EQ(got, sent) << "depth " << depth;
    EXPECT_FALSE(moved) << "depth " << depth;
  }
  int consumed = 0;
  SlotPipe<int> failing(
      [&](int&) {
        if (++consumed == 3) throw std::runtime_error("analysis failed");
      },
      std::vector<int>(2));
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) {
          failing.Acquire();
          failing.Commit();
        }
        failing.Finish();
      },
      std::runtime_error);
  EXPECT_EQ(consumed, 3);
  EXPECT_THROW(failing.Finish(), std::runtime_error);
}

std::map<std::string, std::string> Files_Of(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files[std::filesystem::relative(entry.path(), dir).string()] = text.str();
  }
  return files;
}

// The whole link with the receiver on its own pipeline thread (its analysis
// on yet another) gives every output file bit for bit as the sequential run
// (--threads 1).
TEST(Pipeline, ReceiverOnItsOwnThreadChangesNoOutput) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("amisim_pipeline_" + std::to_string(::getpid()));
  std::map<std::string, std::string> runs[2];
  const int threads[2] = {1, 3};
  for (int i = 0; i < 2; ++i) {
    Options o;
    o.ibs_file = std::string(CORVANE_BINARY_DIR) + "/corvane_q4_vtr_ami_tx.ibs";
    o.rx_ibs_file = std::string(CORVANE_BINARY_DIR) + "/corvane_ami_rx.ibs";
    o.bits = 30000;
    o.block_samples = 777;
    o.threads = threads[i];
    o.progress = false;
    o.out_dir = (root / std::to_string(threads[i])).string();
    std::FILE* sink = std::tmpfile();
    Run_Amisim(o, sink, sink);
    std::fclose(sink);
    runs[i] = Files_Of(o.out_dir);
  }
  std::filesystem::remove_all(root);
  ASSERT_TRUE(runs[0].count("rx_summary.csv") == 1 && runs[0].count("rx_out_params.csv") == 1);
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (const auto& [name, text] : runs[0]) {
    EXPECT_EQ(text, runs[1][name]) << name;
  }
}

}  // namespace
}  // namespace corvane::amisim
