// The streaming contract, checked once over every streaming block: a signal cut
// into blocks comes out bit for bit as one block (through any copy of the
// record), in place equals out of place, a reset leaves the block as new, and
// nothing is written at or past `count`.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/complex.h"
#include "blocks/delay_line.h"
#include "blocks/low_pass2.h"
#include "blocks/pole_residue_filter.h"
#include "blocks/pulse3.h"
#include "tests/blocks/block_test_util.h"

namespace corvane {
namespace {

using testing_util::Bits;
using testing_util::Bitwise_Equal;
using testing_util::Test_Signal;

using RunFn = std::function<void(const double* input, int count, int reset, double* output)>;

// One constructed block: `run` and `run_copy` go through two copies of its record.
struct Instance {
  RunFn run;
  RunFn run_copy;
  std::function<void()> release;
};

struct StreamingBlock {
  const char* name;
  std::function<Instance()> make;
};

void PrintTo(const StreamingBlock& block, std::ostream* os) { *os << block.name; }

Instance Make_Delay(double delay, double sample_interval) {
  const DelayLine line = New_DelayLine(delay, sample_interval);
  const DelayLine copy = line;
  return {[line](const double* in, int n, int reset, double* out) { Run_DelayLine(in, n, line, reset, out); },
          [copy](const double* in, int n, int reset, double* out) { Run_DelayLine(in, n, copy, reset, out); },
          [line] { Free_DelayLine(line); }};
}

Instance Make_LowPass2(double u, double v) {
  const LowPass2 s = New_LowPass2(u, v);
  const LowPass2 copy = s;
  return {[s](const double* in, int n, int reset, double* out) { Run_LowPass2(in, n, s, reset, out); },
          [copy](const double* in, int n, int reset, double* out) { Run_LowPass2(in, n, copy, reset, out); },
          [s] { Free_LowPass2(s); }};
}

Instance Make_Pulse3(double u, double gain, double v) {
  const Pulse3 s = New_Pulse3(u, gain, v);
  const Pulse3 copy = s;
  return {[s](const double* in, int n, int reset, double* out) { Run_Pulse3(in, n, s, reset, out); },
          [copy](const double* in, int n, int reset, double* out) { Run_Pulse3(in, n, copy, reset, out); },
          [s] { Free_Pulse3(s); }};
}

// Two outputs of three poles each (one real pole, one conjugate pair) at 10 ps.
Instance Make_PoleResidue(int selector) {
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
          [f] { Free_PoleResidueFilter(f); }};
}

const StreamingBlock kBlocks[] = {
    {"DelayLine_0", [] { return Make_Delay(0.0, 1.0); }},
    {"DelayLine_7", [] { return Make_Delay(7.0e-11, 1.0e-11); }},
    {"DelayLine_100", [] { return Make_Delay(100.0, 1.0); }},
    {"LowPass2", [] { return Make_LowPass2(0.1, 1.0); }},
    {"Pulse3", [] { return Make_Pulse3(0.431, 1.0, 10.0); }},
    {"PoleResidueFilter_0", [] { return Make_PoleResidue(0); }},
    {"PoleResidueFilter_1", [] { return Make_PoleResidue(1); }},
};

constexpr int kLength = 500;

// Runs `input` through a fresh instance in blocks of the sizes given (cycled),
// alternating between the two copies of the record.
std::vector<double> Run_In_Blocks(const StreamingBlock& block, const std::vector<double>& input,
                                  const std::vector<int>& sizes) {
  Instance instance = block.make();
  std::vector<double> output(input.size());
  int done = 0;
  const int n = static_cast<int>(input.size());
  for (std::size_t k = 0; done < n; ++k) {
    const int size = std::min(sizes[k % sizes.size()], n - done);
    const RunFn& run = k % 2 == 0 ? instance.run : instance.run_copy;
    run(input.data() + done, size, 0, output.data() + done);
    done += size;
  }
  instance.release();
  return output;
}

class StreamingContractTest : public ::testing::TestWithParam<StreamingBlock> {};

TEST_P(StreamingContractTest, SplitsComeOutAsOneBlock) {
  const StreamingBlock& block = GetParam();
  const std::vector<double> input = Test_Signal(kLength, 11);
  const std::vector<double> whole = Run_In_Blocks(block, input, {kLength});
  const std::vector<std::vector<int>> splits = {{1}, {3}, {64}, {7, 0, 1, 50, 2, 0, 13, 200, 4, 99}};
  for (const std::vector<int>& sizes : splits) {
    std::ostringstream name;
    name << block.name << "_split";
    for (int s : sizes) name << '_' << s;
    EXPECT_TRUE(Bitwise_Equal(name.str(), whole, Run_In_Blocks(block, input, sizes)));
  }
}

TEST_P(StreamingContractTest, InPlaceEqualsSeparateArrays) {
  const StreamingBlock& block = GetParam();
  const std::vector<double> input = Test_Signal(kLength, 12);
  const std::vector<double> separate = Run_In_Blocks(block, input, {kLength});
  Instance instance = block.make();
  std::vector<double> buffer = input;
  instance.run(buffer.data(), 200, 0, buffer.data());
  instance.run(buffer.data() + 200, kLength - 200, 0, buffer.data() + 200);
  instance.release();
  EXPECT_TRUE(Bitwise_Equal(std::string(block.name) + "_in_place", separate, buffer));
}

TEST_P(StreamingContractTest, OnesResetZerosGivesExactZeros) {
  const StreamingBlock& block = GetParam();
  Instance instance = block.make();
  const std::vector<double> ones(300, 1.0);
  const std::vector<double> zeros(300, 0.0);
  std::vector<double> output(300, 7.0);
  instance.run(ones.data(), 300, 1, output.data());
  instance.run_copy(zeros.data(), 300, 0, output.data());
  instance.release();
  for (int i = 0; i < 300; ++i) ASSERT_EQ(output[i], 0.0) << block.name << " sample " << i;
}

TEST_P(StreamingContractTest, ResetLeavesTheBlockAsNew) {
  // After a block with reset (also an empty one), the next block comes out as
  // from a freshly built record, whatever came before.
  const StreamingBlock& block = GetParam();
  const std::vector<double> before = Test_Signal(kLength, 13);
  const std::vector<double> after = Test_Signal(kLength, 14);
  const std::vector<double> fresh = Run_In_Blocks(block, after, {kLength});
  for (int reset_count : {kLength, 0}) {
    Instance instance = block.make();
    std::vector<double> scratch(kLength);
    instance.run(before.data(), kLength, 0, scratch.data());
    instance.run(before.data(), reset_count, 1, scratch.data());
    std::vector<double> output(kLength);
    instance.run_copy(after.data(), kLength, 0, output.data());
    instance.release();
    EXPECT_TRUE(Bitwise_Equal(std::string(block.name) + "_after_reset_of_" + std::to_string(reset_count),
                              fresh, output));
  }
}

TEST_P(StreamingContractTest, NothingIsWrittenAtOrPastCount) {
  const StreamingBlock& block = GetParam();
  const std::vector<double> input = Test_Signal(64, 15);
  const double sentinel = -123456.75;
  Instance instance = block.make();
  std::vector<double> output(80, sentinel);
  for (int count : {0, -1, -1000}) {
    instance.run(input.data(), count, 0, output.data());
    instance.run(input.data(), count, 1, output.data());
  }
  for (double v : output) ASSERT_EQ(Bits(v), Bits(sentinel)) << block.name << ": written for count <= 0";
  instance.run(input.data(), 64, 0, output.data());
  for (int i = 64; i < 80; ++i) EXPECT_EQ(Bits(output[i]), Bits(sentinel)) << block.name << " index " << i;
  instance.release();
}

INSTANTIATE_TEST_SUITE_P(Blocks, StreamingContractTest, ::testing::ValuesIn(kBlocks),
                         [](const ::testing::TestParamInfo<StreamingBlock>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace corvane
