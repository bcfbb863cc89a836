// The streaming contract, checked once over every streaming block: a signal cut
// into blocks comes out bit for bit as one block (through any copy of the
// record), in place equals out of place, a reset leaves the block as new, and
// nothing is written at or past `count` (nor anything for a count of 0 or
// less).
//
// A block joins with one row of kBlocks: a name, a maker that builds it and
// wraps its run routine as run(input, count, reset, output), and the parts of
// the contract it has. Blocks without a reset flag (the output filter, the
// recursive section, the DFE, clock recovery) skip the two reset tests; clock
// recovery writes clock times, not samples, so it skips in-place running and
// its outputs are compared as the sequence of clock times (the -1.0 fill
// left out), since each run writes its clock times from its own index 0.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "analog/dpoly.h"
#include "analog/le_filter.h"
#include "analog/recursive_section.h"
#include "blocks/clock_recovery.h"
#include "blocks/complex.h"
#include "blocks/delay_line.h"
#include "blocks/dfe_filter.h"
#include "blocks/fir_filter.h"
#include "blocks/low_pass2.h"
#include "blocks/pole_residue_filter.h"
#include "blocks/pulse3.h"
#include "tests/analog/dpoly_util.h"
#include "tests/blocks/block_test_util.h"

namespace corvane {
namespace {

using testing_util::Bits;
using testing_util::Bitwise_Equal;
using testing_util::Test_Signal;

using RunFn = std::function<void(const double* input, int count, int reset, double* output)>;

using Canonical = std::function<std::vector<double>(const std::vector<double>&)>;

// A small adapter around one constructed block: `run` and `run_copy` go
// through two copies of its record (one record where the block is held by
// pointer). `canonical`, when set, maps a whole output to the form in which
// splits must agree.
struct Adapter {
  RunFn run;
  RunFn run_copy;
  std::function<void()> release;
  Canonical canonical;
};

// The parts of the contract a block has.
enum Contract : unsigned {
  kSplits = 0,         // every block: splits, sentinels, count <= 0
  kReset = 1u << 0,    // a reset flag that leaves the block as new
  kInPlace = 1u << 1,  // input and output may be one array
  kFullContract = kReset | kInPlace,
};

struct StreamingBlock {
  const char* name;
  std::function<Adapter()> make;
  unsigned contract;
};

void PrintTo(const StreamingBlock& block, std::ostream* os) { *os << block.name; }

Adapter Make_Delay(double delay, double sample_interval) {
  const DelayLine line = New_DelayLine(delay, sample_interval);
  const DelayLine copy = line;
  return {[line](const double* in, int n, int reset, double* out) { Run_DelayLine(in, n, line, reset, out); },
          [copy](const double* in, int n, int reset, double* out) { Run_DelayLine(in, n, copy, reset, out); },
          [line] { Free_DelayLine(line); }, nullptr};
}

Adapter Make_LowPass2(double u, double v) {
  const LowPass2 s = New_LowPass2(u, v);
  const LowPass2 copy = s;
  return {[s](const double* in, int n, int reset, double* out) { Run_LowPass2(in, n, s, reset, out); },
          [copy](const double* in, int n, int reset, double* out) { Run_LowPass2(in, n, copy, reset, out); },
          [s] { Free_LowPass2(s); }, nullptr};
}

Adapter Make_Pulse3(double u, double gain, double v) {
  const Pulse3 s = New_Pulse3(u, gain, v);
  const Pulse3 copy = s;
  return {[s](const double* in, int n, int reset, double* out) { Run_Pulse3(in, n, s, reset, out); },
          [copy](const double* in, int n, int reset, double* out) { Run_Pulse3(in, n, copy, reset, out); },
          [s] { Free_Pulse3(s); }, nullptr};
}

// Two outputs of three poles each (one real pole, one conjugate pair) at 10 ps.
Adapter Make_PoleResidue(int selector) {
  const Complex poles0[3] = {{-2.0e10, 0.0}, {-1.0e10, 3.0e10}, {-1.0e10, -3.0e10}};
  const Complex residues0[3] = {{2.0e10, 0.0}, {0.5e10, -1.0e10}, {0.5e10, 1.0e10}};
  const Complex poles1[3] = {{-5.0e9, 0.0}, {-4.0e10, 1.0e10}, {-4.0e10, -1.0e10}};
  const Complex residues1[3] = {{5.0e9, 0.0}, {-1.0e10, 2.0e9}, {-1.0e10, -2.0e9}};
  const Complex* poles[2] = {poles0, poles1};
  const Complex* residues[2] = {residues0, residues1};
  const double gains[2] = {1.0, 0.75};
  const PoleResidueFilter f = New_PoleResidueFilter(1.0e-11, 3, 2, poles, residues, gains);
  const PoleResidueFilter copy = f;
  return {[f, selector](const double* in, int n, int reset, double* out) {
            Run_PoleResidueFilter(in, n, f, selector, reset, out);
          },
          [copy, selector](const double* in, int n, int reset, double* out) {
            Run_PoleResidueFilter(in, n, copy, selector, reset, out);
          },
          [f] { Free_PoleResidueFilter(f); }, nullptr};
}

// Three taps three samples apart.
Adapter Make_Fir(int samples_per_bit) {
  const double taps[3] = {-0.125, 1.0, -0.3};
  const FirFilter f = New_FirFilter(samples_per_bit, 3, -1, taps);
  const FirFilter copy = f;
  return {[f](const double* in, int n, int reset, double* out) { Run_FirFilter(in, n, f, reset, out); },
          [copy](const double* in, int n, int reset, double* out) { Run_FirFilter(in, n, copy, reset, out); },
          [f] { Free_FirFilter(f); }, nullptr};
}

// The output filter of a corner at 10 Gb/s and 32 samples per bit, held by
// pointer; it has no reset flag.
Adapter Make_LeFilter(int corner) {
  LeFilter* f = New_LeFilter(1e10, 32, 1.0, corner);
  Build_LeFilter(f);
  const RunFn run = [f](const double* in, int n, int, double* out) { Run_LeFilter_Block(in, n, f, out); };
  return {run, run, [f] { Free_LeFilter(f); }, nullptr};
}

// A section with den = a0 (1 - 0.5 z^-1)(1 - 0.3 z^-1) ... (one factor per
// pole, poles 0.5, 0.3, -0.4, 0.2, ...) and a numerator of the same length;
// held by pointer (a copy of the record would have its own pos), no reset.
Adapter Make_Section(int poles, double a0) {
  const double pole[] = {0.5, 0.3, -0.4, 0.2, -0.6, 0.1, 0.45, -0.25, 0.35, -0.15};
  std::vector<double> den = {a0};
  for (int k = 0; k < poles; ++k) {
    den.push_back(0.0);
    for (std::size_t i = den.size() - 1; i > 0; --i) den[i] -= pole[k] * den[i - 1];
  }
  std::vector<double> num(den.size());
  for (std::size_t i = 0; i < num.size(); ++i) num[i] = 0.25 + 0.5 * static_cast<double>(i % 3);
  auto* section = new RecursiveSection;
  Init_RecursiveSection(section);
  section->num = testing_util::Make(num);
  section->den = testing_util::Make(den);
  const RunFn run = [section](const double* in, int n, int, double* out) {
    Run_RecursiveSection_Block(in, n, section, out);
  };
  return {run, run,
          [section] {
            for (Dpoly* p : {&section->num, &section->den, &section->state}) Free_Dpoly(p);
            delete section;
          },
          nullptr};
}

// Time-domain flow of a three-tap DFE adapting its taps (mode "adapt") with
// one set of decisions for every block; the taps are its state.
Adapter Make_Dfe() {
  const double taps[3] = {0.1, -0.05, 0.02};
  const DfeFilter f = New_DfeFilter(3, taps, 32, -0.5, 0.5, 1.0 / 1024.0, "adapt", 0.01, nullptr, 0);
  const DfeFilter copy = f;
  static constexpr double kDecisions[3] = {0.5, -0.5, 0.5};
  return {
      [f](const double* in, int n, int, double* out) { Run_DfeFilter(in, n, f, 0, 1.0, kDecisions, out); },
      [copy](const double* in, int n, int, double* out) {
        Run_DfeFilter(in, n, copy, 0, 1.0, kDecisions, out);
      },
      [f] { Free_DfeFilter(f); }, nullptr};
}

// Clock recovery moving its clock (mode "auto") at 8 samples per bit and
// 1 ps; output[] receives the clock times of each run from its own index 0.
Adapter Make_ClockRecovery() {
  const ClockRecovery c = New_ClockRecovery("auto", 0.125, 4, 0.01, 3, 8, 0.1, 0.0, nullptr, 0);
  const ClockRecovery copy = c;
  constexpr double kH = 1e-12;
  return {[c](const double* in, int n, int, double* out) { Run_ClockRecovery(in, n, c, kH, out); },
          [copy](const double* in, int n, int, double* out) { Run_ClockRecovery(in, n, copy, kH, out); },
          [c] { Free_ClockRecovery(c); },
          [](const std::vector<double>& clock_times) {
            std::vector<double> times;
            for (double t : clock_times) {
              if (t != -1.0) times.push_back(t);
            }
            return times;
          }};
}

const StreamingBlock kBlocks[] = {
    {"DelayLine_0", [] { return Make_Delay(0.0, 1.0); }, kFullContract},
    {"DelayLine_7", [] { return Make_Delay(7.0e-11, 1.0e-11); }, kFullContract},
    {"DelayLine_100", [] { return Make_Delay(100.0, 1.0); }, kFullContract},
    {"LowPass2", [] { return Make_LowPass2(0.1, 1.0); }, kFullContract},
    {"Pulse3", [] { return Make_Pulse3(0.431, 1.0, 10.0); }, kFullContract},
    {"PoleResidueFilter_0", [] { return Make_PoleResidue(0); }, kFullContract},
    {"PoleResidueFilter_1", [] { return Make_PoleResidue(1); }, kFullContract},
    {"FirFilter_1", [] { return Make_Fir(1); }, kFullContract},
    {"FirFilter_3", [] { return Make_Fir(3); }, kFullContract},
    {"LeFilter_0", [] { return Make_LeFilter(0); }, kInPlace},
    {"LeFilter_2", [] { return Make_LeFilter(2); }, kInPlace},
    {"RecursiveSection_2", [] { return Make_Section(2, 2.0); }, kInPlace},    // unrolled, a0 != 1
    {"RecursiveSection_10", [] { return Make_Section(10, 1.0); }, kInPlace},  // the general path
    {"RecursiveSection_FeedForward", [] { return Make_Section(0, 4.0); }, kInPlace},
    {"DfeFilter", [] { return Make_Dfe(); }, kInPlace},
    {"ClockRecovery", [] { return Make_ClockRecovery(); }, kSplits},
};

constexpr int kLength = 500;

// Runs `input` through a fresh adapter in blocks of the sizes given (cycled),
// alternating between the two copies of the record.
std::vector<double> Run_In_Blocks(const StreamingBlock& block, const std::vector<double>& input,
                                  const std::vector<int>& sizes) {
  Adapter adapter = block.make();
  std::vector<double> output(input.size());
  int done = 0;
  const int n = static_cast<int>(input.size());
  for (std::size_t k = 0; done < n; ++k) {
    const int size = std::min(sizes[k % sizes.size()], n - done);
    const RunFn& run = k % 2 == 0 ? adapter.run : adapter.run_copy;
    run(input.data() + done, size, 0, output.data() + done);
    done += size;
  }
  adapter.release();
  return output;
}

class StreamingContractTest : public ::testing::TestWithParam<StreamingBlock> {};

TEST_P(StreamingContractTest, SplitsComeOutAsOneBlock) {
  const StreamingBlock& block = GetParam();
  const std::vector<double> input = Test_Signal(kLength, 11);
  Adapter probe = block.make();
  const Canonical canonical =
      probe.canonical ? probe.canonical : [](const std::vector<double>& v) { return v; };
  probe.release();
  const std::vector<double> whole = canonical(Run_In_Blocks(block, input, {kLength}));
  ASSERT_GT(whole.size(), 10u) << block.name << ": too little output to compare";
  const std::vector<std::vector<int>> splits = {{1}, {3}, {64}, {7, 0, 1, 50, 2, 0, 13, 200, 4, 99}};
  for (const std::vector<int>& sizes : splits) {
    std::ostringstream name;
    name << block.name << "_split";
    for (int s : sizes) name << '_' << s;
    EXPECT_TRUE(Bitwise_Equal(name.str(), whole, canonical(Run_In_Blocks(block, input, sizes))));
  }
}

TEST_P(StreamingContractTest, InPlaceEqualsSeparateArrays) {
  const StreamingBlock& block = GetParam();
  if ((block.contract & kInPlace) == 0) GTEST_SKIP() << block.name << " writes an array of its own";
  const std::vector<double> input = Test_Signal(kLength, 12);
  const std::vector<double> separate = Run_In_Blocks(block, input, {kLength});
  Adapter adapter = block.make();
  std::vector<double> buffer = input;
  adapter.run(buffer.data(), 200, 0, buffer.data());
  adapter.run(buffer.data() + 200, kLength - 200, 0, buffer.data() + 200);
  adapter.release();
  EXPECT_TRUE(Bitwise_Equal(std::string(block.name) + "_in_place", separate, buffer));
}

TEST_P(StreamingContractTest, OnesResetZerosGivesExactZeros) {
  const StreamingBlock& block = GetParam();
  if ((block.contract & kReset) == 0) GTEST_SKIP() << block.name << " has no reset flag";
  Adapter adapter = block.make();
  const std::vector<double> ones(300, 1.0);
  const std::vector<double> zeros(300, 0.0);
  std::vector<double> output(300, 7.0);
  adapter.run(ones.data(), 300, 1, output.data());
  adapter.run_copy(zeros.data(), 300, 0, output.data());
  adapter.release();
  for (int i = 0; i < 300; ++i) ASSERT_EQ(output[i], 0.0) << block.name << " sample " << i;
}

TEST_P(StreamingContractTest, ResetLeavesTheBlockAsNew) {
  // After a block with reset (also an empty one), the next block comes out as
  // from a freshly built record, whatever came before.
  const StreamingBlock& block = GetParam();
  if ((block.contract & kReset) == 0) GTEST_SKIP() << block.name << " has no reset flag";
  const std::vector<double> before = Test_Signal(kLength, 13);
  const std::vector<double> after = Test_Signal(kLength, 14);
  const std::vector<double> fresh = Run_In_Blocks(block, after, {kLength});
  for (int reset_count : {kLength, 0}) {
    Adapter adapter = block.make();
    std::vector<double> scratch(kLength);
    adapter.run(before.data(), kLength, 0, scratch.data());
    adapter.run(before.data(), reset_count, 1, scratch.data());
    std::vector<double> output(kLength);
    adapter.run_copy(after.data(), kLength, 0, output.data());
    adapter.release();
    EXPECT_TRUE(Bitwise_Equal(std::string(block.name) + "_after_reset_of_" + std::to_string(reset_count),
                              fresh, output));
  }
}

TEST_P(StreamingContractTest, NothingIsWrittenAtOrPastCount) {
  const StreamingBlock& block = GetParam();
  const std::vector<double> input = Test_Signal(64, 15);
  const double sentinel = -123456.75;
  Adapter adapter = block.make();
  std::vector<double> output(80, sentinel);
  for (int count : {0, -1, -1000}) {
    adapter.run(input.data(), count, 0, output.data());
    adapter.run(input.data(), count, 1, output.data());
  }
  for (double v : output) ASSERT_EQ(Bits(v), Bits(sentinel)) << block.name << ": written for count <= 0";
  adapter.run(input.data(), 64, 0, output.data());
  for (int i = 64; i < 80; ++i) EXPECT_EQ(Bits(output[i]), Bits(sentinel)) << block.name << " index " << i;
  adapter.release();
}

INSTANTIATE_TEST_SUITE_P(Blocks, StreamingContractTest, ::testing::ValuesIn(kBlocks),
                         [](const ::testing::TestParamInfo<StreamingBlock>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace corvane
