// The instance through its C entry points (statically linked): defaults,
// samples per bit, the statistical and time-domain flows against an
// independent composition of the blocks, block splitting, independence of
// instances, and the refusals.
#include "tx/tx_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "corvane_ami.h"
#include "tests/common/ami_instance.h"
#include "tests/common/bits.h"
#include "tests/common/case_name.h"
#include "tests/common/waveform_check.h"
#include "tx/step_conversion.h"

namespace corvane {
namespace {

constexpr double kDt = 0x1p-36;  // ~14.6 ps, a power of two: ratios below are exact
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The message of an AMI_Init without warnings (hosts decode msg without a
// null check).
constexpr const char* kNoWarnings = "corvane_q4_vtr_ami_tx: AMI_Init done, no warnings.\n";
constexpr const char* kDefaultParamsOut =
    "(corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 0)(TXDIFFCTRL 12)(PVT 0))";

using testing_util::AmiInstance;
using testing_util::Bits;
using testing_util::Bitwise_Equal;

std::vector<double> RandomSignal(std::size_t n, std::uint64_t seed, double scale) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> value(-scale, scale);
  std::vector<double> v(n);
  for (double& x : v) x = value(rng);
  return v;
}

// An NRZ waveform of +-0.5 with random bits.
std::vector<double> Nrz(int bits, int samples_per_bit, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> wave;
  for (int b = 0; b < bits; ++b)
    wave.insert(wave.end(), static_cast<std::size_t>(samples_per_bit), (rng() & 1) != 0 ? 0.5 : -0.5);
  return wave;
}

TxModel* Model(const AmiInstance& tx) { return static_cast<TxModel*>(tx.handle); }

TEST(TxModel, DefaultsWithoutInputString) {
  std::vector<double> impulse = RandomSignal(64, 1, 1e9);
  AmiInstance tx(impulse, 64, kDt, 32 * kDt);
  ASSERT_EQ(tx.result, 1);
  ASSERT_NE(tx.handle, nullptr);
  EXPECT_STREQ(tx.msg, kNoWarnings);
  ASSERT_NE(tx.params_out, nullptr);
  EXPECT_STREQ(tx.params_out, kDefaultParamsOut);
  EXPECT_EQ(tx.params_out, Model(tx)->params_out);

  const AmiParamBranch& root = Model(tx)->root;
  EXPECT_EQ(root.name, kTxRootName);  // the constant text, not a copy
  ASSERT_EQ(root.count, 4);
  // The slots in declaration order, which is the output string's order.
  const struct {
    int slot;
    const char* name;
    int default_value;
  } declared[4] = {{kTxSlotPreCursor, "TXPRECURSOR", 0},
                   {kTxSlotPostCursor, "TXPOSTCURSOR", 0},
                   {kTxSlotSwing, "TXDIFFCTRL", 12},
                   {kTxSlotCorner, "PVT", 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(declared[i].slot, i);
    EXPECT_STREQ(root.params[i].name, declared[i].name);
    EXPECT_EQ(root.params[i].type, AMI_TYPE_INT);
    EXPECT_EQ(root.params[i].value.integer, declared[i].default_value);
  }

  const FirFilter& fir = Model(tx)->fir;
  EXPECT_EQ(fir.samples_per_bit, 32);
  EXPECT_EQ(fir.num_taps, 3);
  EXPECT_EQ(fir.spare, -1);
  EXPECT_EQ(fir.taps[0], 0.0);
  EXPECT_DOUBLE_EQ(fir.taps[1], 1.009);
  EXPECT_EQ(fir.taps[2], 0.0);
  const LeFilter& le = *Model(tx)->output_filter;
  EXPECT_EQ(le.corner, 0);
  EXPECT_EQ(le.samples_per_bit, 32);
  EXPECT_EQ(le.bit_rate, 1.0 / (32 * kDt));
  EXPECT_EQ(le.spare, 1.0);
}

// Counting n up from 0 while ratio - 0.5 > n, as the rule is defined.
std::int64_t Counted(double ratio) {
  std::int64_t n = 0;
  while (ratio - 0.5 > static_cast<double>(n)) ++n;
  return n;
}

TEST(TxModel, SamplesPerBitRoundsHalfDown) {
  struct Case {
    double ratio;
    int expected;
  };
  for (const Case c : {Case{32.0, 32}, Case{32.5, 32}, Case{32.6, 33}, Case{1.5, 1}, Case{0.75, 1},
                       Case{16.4999, 16}, Case{64.0, 64}, Case{1000000.0, 1000000}}) {
    std::vector<double> impulse = RandomSignal(16, 2, 1e9);
    AmiInstance tx(impulse, 16, kDt, c.ratio * kDt);
    ASSERT_EQ(tx.result, 1) << c.ratio;
    EXPECT_EQ(Model(tx)->fir.samples_per_bit, c.expected) << c.ratio;
    EXPECT_EQ(Model(tx)->output_filter->samples_per_bit, c.expected) << c.ratio;
  }
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> ratio(-2.0, 300.0);
  for (int i = 0; i < 2000; ++i) {
    const double r = i % 2 == 0 ? ratio(rng) : std::floor(ratio(rng)) + 0.5;
    ASSERT_EQ(Tx_Samples_Per_Bit(r), Counted(r)) << r;
  }
  EXPECT_EQ(Tx_Samples_Per_Bit(0.5), 0);
  EXPECT_EQ(Tx_Samples_Per_Bit(std::nextafter(0.5, 1.0)), 1);
  EXPECT_EQ(Tx_Samples_Per_Bit(kNan), 0);
  EXPECT_EQ(Tx_Samples_Per_Bit(kMaxTxSamplesPerBit + 0.5), kMaxTxSamplesPerBit);
  EXPECT_EQ(Tx_Samples_Per_Bit(kMaxTxSamplesPerBit + 0.6), kMaxTxSamplesPerBit + 1);
  EXPECT_EQ(Tx_Samples_Per_Bit(kInf), kMaxTxSamplesPerBit + 1);
}

// The statistical and time-domain flows composed independently of the
// instance: the FIR as a direct sum over the whole stream, the output filter
// through Run_LeFilter one sample at a time, between the step conversions
// (checked on their own against stored reference values in
// step_conversion_test.cpp).
struct Reference {
  int samples_per_bit;
  double taps[3];
  LeFilter* filter;
  std::vector<double> fir_input;  // time-domain stream since the step pass

  Reference(int spb, double bit_time, double swing, int corner) : samples_per_bit(spb) {
    const double unit = swing / 80.0;
    taps[0] = -unit * 0.0;
    taps[1] = unit * 80.0;
    taps[2] = -unit * 0.0;
    filter = New_LeFilter(1.0 / bit_time, spb, 1.0, corner);
    Build_LeFilter(filter);
  }
  ~Reference() { Free_LeFilter(filter); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  std::vector<double> Fir(const std::vector<double>& x, std::size_t from) const {
    std::vector<double> y;
    for (std::size_t i = from; i < x.size(); ++i) {
      double sum = 0.0;
      for (std::size_t j = 0; j < 3; ++j) {
        const std::ptrdiff_t k =
            static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(j) * samples_per_bit;
        sum = taps[j] * (k >= 0 ? x[static_cast<std::size_t>(k)] : 0.0) + sum;
      }
      y.push_back(sum);
    }
    return y;
  }

  std::vector<double> Init(const std::vector<double>& impulse, double dt) {
    const int n = static_cast<int>(impulse.size());
    std::vector<double> step(2 * impulse.size());
    Impulse_To_Step(step.data(), impulse.data(), n, dt);
    std::vector<double> y = Fir(step, 0);
    for (double& x : y) x = Run_LeFilter(filter, x);
    std::vector<double> back(impulse.size());
    Step_To_Impulse(back.data(), y.data(), n, dt);
    return back;
  }

  // The FIR starts afresh after the step pass; the output filter continues.
  std::vector<double> GetWave(const std::vector<double>& wave) {
    const std::size_t from = fir_input.size();
    fir_input.insert(fir_input.end(), wave.begin(), wave.end());
    std::vector<double> y = Fir(fir_input, from);
    for (double& x : y) x = Run_LeFilter(filter, x);
    return y;
  }
};

struct FlowCase {
  int row_size;
  double ratio;  // bit_time / sample_interval
  int samples_per_bit;
};

class TxFlowTest : public ::testing::TestWithParam<FlowCase> {};

TEST_P(TxFlowTest, MatchesIndependentComposition) {
  const FlowCase& c = GetParam();
  const double bit_time = c.ratio * kDt;
  const std::vector<double> channel =
      RandomSignal(static_cast<std::size_t>(c.row_size), 10 + c.row_size, 2e10);
  const std::vector<double> aggressor = RandomSignal(2 * static_cast<std::size_t>(c.row_size) + 3, 20, 1e9);
  std::vector<double> matrix = channel;
  matrix.insert(matrix.end(), aggressor.begin(), aggressor.end());

  AmiInstance tx(matrix, c.row_size, kDt, bit_time, nullptr, 2);
  ASSERT_EQ(tx.result, 1);
  ASSERT_EQ(Model(tx)->fir.samples_per_bit, c.samples_per_bit);
  Reference ref(c.samples_per_bit, bit_time, 1.009, 0);
  const std::string name =
      "tx_flow_n" + std::to_string(c.row_size) + "_spb" + std::to_string(c.samples_per_bit);
  EXPECT_TRUE(Bitwise_Equal(name + "_init", ref.Init(channel, kDt),
                            std::vector<double>(matrix.begin(), matrix.begin() + c.row_size)));
  // Aggressor columns (and whatever follows them) are neither read nor written.
  EXPECT_EQ(Bits(std::vector<double>(matrix.begin() + c.row_size, matrix.end())), Bits(aggressor));

  std::vector<double> wave = Nrz(40, c.samples_per_bit, 5);
  const std::vector<double> input = wave;
  std::size_t begin = 0;
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> block(0, 3 * static_cast<std::size_t>(c.samples_per_bit) + 2);
  while (begin < wave.size()) {
    const std::size_t count = std::min(block(rng), wave.size() - begin);
    ASSERT_EQ(tx.GetWave(wave, begin, count), 1);
    begin += count;
  }
  EXPECT_TRUE(Bitwise_Equal(name + "_getwave", ref.GetWave(input), wave));
}

INSTANTIATE_TEST_SUITE_P(Shapes, TxFlowTest,
                         ::testing::Values(FlowCase{1, 32.0, 32}, FlowCase{2, 32.0, 32}, FlowCase{3, 8.0, 8},
                                           FlowCase{5, 32.6, 33}, FlowCase{6, 32.5, 32}, FlowCase{7, 1.0, 1},
                                           FlowCase{128, 32.0, 32}, FlowCase{1000, 16.0, 16},
                                           FlowCase{257, 2.4, 2}),
                         [](const ::testing::TestParamInfo<FlowCase>& flow) {
                           std::string label = "n";
                           label += std::to_string(flow.param.row_size);
                           label += "_spb";
                           label += std::to_string(flow.param.samples_per_bit);
                           return label;
                         });

TEST(TxModel, RowSizeZeroSucceedsAndLeavesTheMatrixAlone) {
  std::vector<double> none;
  AmiInstance tx(none, 0, kDt, 32 * kDt);
  EXPECT_EQ(tx.result, 1);
  EXPECT_STREQ(tx.msg, kNoWarnings);
  std::vector<double> sentinel = {7.0, 8.0};
  AmiInstance tx2(sentinel, 0, kDt, 32 * kDt, nullptr, 1);
  EXPECT_EQ(tx2.result, 1);
  EXPECT_EQ(sentinel, (std::vector<double>{7.0, 8.0}));
  // The output filter has seen no sample: the first block starts from rest.
  std::vector<double> wave = Nrz(10, 32, 4);
  Reference ref(32, 32 * kDt, 1.009, 0);
  const std::vector<double> expected = ref.GetWave(wave);
  ASSERT_EQ(tx2.GetWave(wave, 0, wave.size()), 1);
  EXPECT_EQ(Bits(wave), Bits(expected));
}

// A long run of equal bits: the FIR's gain is the sum of the taps (the swing,
// 1.009, for the defaults) and the output filter's is c4 / d5 of corner 0.
TEST(TxModel, LongConstantRunSettlesAtSwingTimesDcGain) {
  std::vector<double> impulse(64, 0.0);
  AmiInstance tx(impulse, 64, 1e-10 / 32.0, 1e-10);  // 10 Gb/s
  ASSERT_EQ(tx.result, 1);
  std::vector<double> wave(20000, 0.5);
  ASSERT_EQ(tx.GetWave(wave, 0, wave.size()), 1);
  const double expected = 0.5 * 1.009 * (1.63e55 / 1.628e55);
  for (std::size_t i = wave.size() - 100; i < wave.size(); ++i) EXPECT_NEAR(wave[i], expected, 1e-9) << i;
}

class TxWaveTest : public ::testing::Test {
 protected:
  const std::vector<double> channel_ = RandomSignal(300, 8, 3e10);
  std::vector<double> impulse_ = channel_;
  std::vector<double> impulse2_ = channel_;
  AmiInstance tx_{impulse_, 300, kDt, 32 * kDt};
  AmiInstance twin_{impulse2_, 300, kDt, 32 * kDt};
  std::vector<double> wave_ = Nrz(400, 32, 9);  // 12800 samples: several internal chunks
};

TEST_F(TxWaveTest, OneBlockEqualsManyBlocks) {
  std::vector<double> whole = wave_;
  ASSERT_EQ(tx_.GetWave(whole, 0, whole.size()), 1);
  for (const std::vector<std::size_t>& sizes :
       std::vector<std::vector<std::size_t>>{{1, 3, 64, 1000, 4095, 4097, 5}}) {
    std::vector<double> pieces = wave_;
    std::size_t begin = 0;
    for (std::size_t i = 0; begin < pieces.size(); ++i) {
      const std::size_t count = std::min(sizes[i % sizes.size()], pieces.size() - begin);
      ASSERT_EQ(twin_.GetWave(pieces, begin, count), 1);
      begin += count;
    }
    EXPECT_EQ(Bits(pieces), Bits(whole));
  }
}

TEST_F(TxWaveTest, ClockTimesAndParameterStringPointer) {
  double clocks[5] = {7, 7, 7, 7, 7};
  char sentinel_text[] = "host";
  char* params_out = sentinel_text;
  ASSERT_EQ(AMI_GetWave(wave_.data(), 100, clocks, &params_out, tx_.handle), 1);
  EXPECT_EQ(clocks[0], -1.0);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(clocks[i], 7.0);
  EXPECT_STREQ(params_out, "(corvane_q4_vtr_ami_tx)");  // no Out parameters: the root alone
  EXPECT_EQ(AMI_GetWave(wave_.data() + 100, 100, nullptr, nullptr, tx_.handle),
            1);  // no clock array: skipped
}

TEST_F(TxWaveTest, EmptyBlockChangesNothing) {
  std::vector<double> a = wave_;
  std::vector<double> b = wave_;
  ASSERT_EQ(tx_.GetWave(a, 0, 500), 1);
  ASSERT_EQ(twin_.GetWave(b, 0, 500), 1);
  double clocks[2] = {3, 3};
  const double before = a[500];
  ASSERT_EQ(tx_.GetWave(a, 500, 0, clocks), 1);
  EXPECT_EQ(a[500], before);
  EXPECT_EQ(clocks[0], -1.0);
  EXPECT_EQ(clocks[1], 3.0);
  ASSERT_EQ(AMI_GetWave(nullptr, 0, nullptr, nullptr, tx_.handle), 1);
  ASSERT_EQ(tx_.GetWave(a, 500, a.size() - 500), 1);
  ASSERT_EQ(twin_.GetWave(b, 500, b.size() - 500), 1);
  EXPECT_EQ(Bits(a), Bits(b));
}

TEST_F(TxWaveTest, InstancesAreIndependent) {
  // Alone: each instance's output for its own waveform.
  std::vector<double> impulse3 = channel_;
  std::vector<double> impulse4 = channel_;
  AmiInstance a(impulse3, 300, kDt, 32 * kDt);
  AmiInstance b(impulse4, 300, kDt, 16 * kDt);
  std::vector<double> wave_b = Nrz(400, 16, 10);
  std::vector<double> alone_a = wave_;
  std::vector<double> alone_b = wave_b;
  ASSERT_EQ(a.GetWave(alone_a, 0, alone_a.size()), 1);
  ASSERT_EQ(b.GetWave(alone_b, 0, alone_b.size()), 1);
  // Interleaved: tx_ and a second instance at 16 samples per bit, block by block.
  std::vector<double> impulse5 = channel_;
  AmiInstance c(impulse5, 300, kDt, 16 * kDt);
  std::vector<double> mixed_a = wave_;
  std::vector<double> mixed_b = wave_b;
  for (std::size_t begin = 0; begin < mixed_a.size(); begin += 256) {
    ASSERT_EQ(tx_.GetWave(mixed_a, begin, std::min<std::size_t>(256, mixed_a.size() - begin)), 1);
    if (begin < mixed_b.size()) {
      ASSERT_EQ(c.GetWave(mixed_b, begin, std::min<std::size_t>(256, mixed_b.size() - begin)), 1);
    }
  }
  EXPECT_EQ(Bits(mixed_a), Bits(alone_a));
  EXPECT_EQ(Bits(mixed_b), Bits(alone_b));
}

// The refusals of AMI_Init: 0, no signal work, one line per fault, and still
// a handle, an output string and the message handed back; the instance then
// refuses GetWave and AMI_Close frees it.
struct Refusal {
  const char* label;
  bool null_matrix;
  long row_size;
  double sample_interval;
  double bit_time;
  const char* message;
};

class TxRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(TxRefusalTest, RefusesWithMessage) {
  const Refusal& r = GetParam();
  std::vector<double> matrix = RandomSignal(64, 12, 1e9);
  const std::vector<double> original = matrix;
  void* handle = nullptr;
  char* params_out = nullptr;
  char* msg = nullptr;
  EXPECT_EQ(AMI_Init(r.null_matrix ? nullptr : matrix.data(), r.row_size, 0, r.sample_interval, r.bit_time,
                     nullptr, &params_out, &handle, &msg),
            0);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(params_out, nullptr);
  EXPECT_STREQ(params_out, kDefaultParamsOut);
  ASSERT_NE(msg, nullptr);
  EXPECT_STREQ(msg, r.message);
  EXPECT_EQ(Bits(matrix), Bits(original));
  const TxModel* model = static_cast<TxModel*>(handle);
  EXPECT_EQ(model->output_filter, nullptr);
  EXPECT_EQ(model->fir.history, nullptr);

  std::vector<double> wave = {0.5, -0.5, 0.5};
  double clocks[2] = {4, 4};
  EXPECT_EQ(AMI_GetWave(wave.data(), 3, clocks, nullptr, handle), 0);
  EXPECT_EQ(wave, (std::vector<double>{0.5, -0.5, 0.5}));
  EXPECT_EQ(clocks[0], 4.0);
  EXPECT_EQ(AMI_Close(handle), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, TxRefusalTest,
    ::testing::Values(
        Refusal{"NullMatrix", true, 8, kDt, 32 * kDt,
                "**Error** AMI_Init: impulse_matrix is null with row_size 8.\n"},
        Refusal{"NegativeRowSize", false, -1, kDt, 32 * kDt,
                "**Error** AMI_Init: row_size -1 is negative.\n"},
        Refusal{
            "RowSizeTooLarge", false, kMaxTxRowSize + 1, kDt, 32 * kDt,
            "**Error** AMI_Init: row_size 1073741824 exceeds 1073741823 (the step of 2 x row_size samples "
            "must fit a 32-bit count).\n"},
        Refusal{"ZeroInterval", false, 64, 0.0, 32 * kDt,
                "**Error** AMI_Init: sample_interval 0 is not a finite number above 0.\n"},
        Refusal{"NegativeInterval", false, 64, -1e-12, 32 * kDt,
                "**Error** AMI_Init: sample_interval -1e-12 is not a finite number above 0.\n"},
        Refusal{"NanInterval", false, 64, kNan, 32 * kDt,
                "**Error** AMI_Init: sample_interval nan is not a finite number above 0.\n"},
        Refusal{"InfiniteInterval", false, 64, kInf, 32 * kDt,
                "**Error** AMI_Init: sample_interval inf is not a finite number above 0.\n"},
        Refusal{"NanBitTime", false, 64, kDt, kNan,
                "**Error** AMI_Init: bit_time nan is not a finite number.\n"},
        Refusal{"InfiniteBitTime", false, 64, kDt, -kInf,
                "**Error** AMI_Init: bit_time -inf is not a finite number.\n"},
        Refusal{"HalfSampleBit", false, 64, kDt, 0.5 * kDt,
                "**Error** AMI_Init: bit_time / sample_interval = 0.5 gives 0 samples per bit.\n"},
        Refusal{"ZeroBitTime", false, 64, kDt, 0.0,
                "**Error** AMI_Init: bit_time / sample_interval = 0 gives 0 samples per bit.\n"},
        Refusal{"NegativeBitTime", false, 64, kDt, -32 * kDt,
                "**Error** AMI_Init: bit_time / sample_interval = -32 gives 0 samples per bit.\n"},
        Refusal{
            "TooManySamplesPerBit", false, 64, 0x1p-50, 0x1p-10,
            "**Error** AMI_Init: bit_time / sample_interval = 1.09951e+12 gives more than 715827882 samples "
            "per bit.\n"},
        Refusal{"RatioOverflows", false, 64, 1e-300, 1e300,
                "**Error** AMI_Init: bit_time / sample_interval = inf gives more than 715827882 samples per "
                "bit.\n"},
        Refusal{"SeveralFaults", true, -3, 0.0, kNan,
                "**Error** AMI_Init: row_size -3 is negative.\n"
                "**Error** AMI_Init: sample_interval 0 is not a finite number above 0.\n"
                "**Error** AMI_Init: bit_time nan is not a finite number.\n"}),
    [](const ::testing::TestParamInfo<Refusal>& refusal) { return std::string(refusal.param.label); });

// The input parameter string through AMI_Init: the values in force in the
// output string, the reader's warnings and the range limits in the message.
struct ParamsCase {
  const char* params_in;
  const char* params_out;
  const char* message;  // null: no warning
};

class TxParamsTest : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(TxParamsTest, OutputStringAndMessage) {
  const ParamsCase& c = GetParam();
  std::vector<double> impulse = RandomSignal(64, 21, 1e9);
  AmiInstance tx(impulse, 64, kDt, 32 * kDt, c.params_in);
  ASSERT_EQ(tx.result, 1);
  ASSERT_NE(tx.params_out, nullptr);
  EXPECT_STREQ(tx.params_out, c.params_out);
  EXPECT_EQ(tx.params_out, Model(tx)->params_out);
  if (c.message == nullptr) {
    EXPECT_EQ(Model(tx)->message, nullptr) << Model(tx)->message;
    EXPECT_STREQ(tx.msg, kNoWarnings);
  } else {
    EXPECT_EQ(tx.msg, Model(tx)->message);
    EXPECT_STREQ(tx.msg, c.message);
  }
}

// A parameter string without the model's root name, for a test name.
std::string_view Without_Root(std::string_view params) {
  constexpr std::string_view kRoot = "(corvane_q4_vtr_ami_tx";
  return params.substr(params.starts_with(kRoot) ? kRoot.size() : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, TxParamsTest,
    ::testing::Values(
        ParamsCase{nullptr, kDefaultParamsOut, nullptr}, ParamsCase{"", kDefaultParamsOut, nullptr},
        ParamsCase{"(corvane_q4_vtr_ami_tx (TXPRECURSOR 3) (TXPOSTCURSOR 2) (TXDIFFCTRL 010) (PVT 1))",
                   "(corvane_q4_vtr_ami_tx(TXPRECURSOR 3)(TXPOSTCURSOR 2)(TXDIFFCTRL 8)(PVT 1))", nullptr},
        ParamsCase{"(corvane_q4_vtr_ami_tx (TXDIFFCTRL abc) (PVT 1 2))",
                   "(corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 0)(TXDIFFCTRL 12)(PVT 1))",
                   "**Warning** Could not convert value for TXDIFFCTRL.\n"
                   "**Warning** Extra white space and text encountered in value for PVT.\n"
                   "**Warning** Could not convert value for PVT.\n"},
        ParamsCase{"(corvane_q4_vtr_ami_tx (PVT 7) (TXDIFFCTRL -3))",
                   "(corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 0)(TXDIFFCTRL 0)(PVT 2))",
                   "**Warning** Value -3 for TXDIFFCTRL is out of range 0 to 15; using 0.\n"
                   "**Warning** Value 7 for PVT is out of range 0 to 2; using 2.\n"},
        ParamsCase{"(corvane_q4_vtr_ami_tx (TXDIFFCTRL 16) (PVT -0x7fffffff)))",
                   "(corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 0)(TXDIFFCTRL 15)(PVT 0))",
                   "**Warning** Too many close parens in parameter string.\n\n"
                   "**Warning** Value 16 for TXDIFFCTRL is out of range 0 to 15; using 15.\n"
                   "**Warning** Value -2147483647 for PVT is out of range 0 to 2; using 0.\n"},
        ParamsCase{
            "(corvane_q4_vtr_ami_tx (TXPRECURSOR 2147483647) (TXPOSTCURSOR 2147483647))",
            "(corvane_q4_vtr_ami_tx(TXPRECURSOR 2147483647)(TXPOSTCURSOR 2147483647)(TXDIFFCTRL 12)(PVT 0))",
            nullptr},
        ParamsCase{"(corvane_q4_vtr_ami_tx (TXDIFFCTRL 15) (PVT 2) (TXPRECURSOR -4))",
                   "(corvane_q4_vtr_ami_tx(TXPRECURSOR -4)(TXPOSTCURSOR 0)(TXDIFFCTRL 15)(PVT 2))", nullptr}),
    [](const ::testing::TestParamInfo<ParamsCase>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(
          row.index, p.params_in == nullptr ? std::string_view("null") : Without_Root(p.params_in));
    });

// A setting brought into range acts exactly as the nearest end given directly.
TEST(TxModel, OutOfRangeSettingsActAsTheNearestEnd) {
  const std::vector<double> channel = RandomSignal(128, 22, 1e9);
  const auto run = [&](const char* params_in) {
    std::vector<double> matrix = channel;
    AmiInstance tx(matrix, 128, kDt, 16 * kDt, params_in);
    EXPECT_EQ(tx.result, 1);
    std::vector<double> wave = Nrz(20, 16, 23);
    EXPECT_EQ(tx.GetWave(wave, 0, wave.size()), 1);
    matrix.resize(128);
    matrix.insert(matrix.end(), wave.begin(), wave.end());
    return Bits(matrix);
  };
  EXPECT_EQ(run("(corvane_q4_vtr_ami_tx (PVT 99) (TXDIFFCTRL 1000))"),
            run("(corvane_q4_vtr_ami_tx (PVT 2) (TXDIFFCTRL 15))"));
  EXPECT_EQ(run("(corvane_q4_vtr_ami_tx (PVT -1) (TXDIFFCTRL -1))"),
            run("(corvane_q4_vtr_ami_tx (PVT 0) (TXDIFFCTRL 0))"));
  // and the settings do reach the signal path
  EXPECT_NE(run("(corvane_q4_vtr_ami_tx (PVT 1))"), run(nullptr));
  EXPECT_NE(run("(corvane_q4_vtr_ami_tx (TXPOSTCURSOR 8))"), run(nullptr));
}

TEST(TxModel, RefusalKeepsTheParameterWarningsFirst) {
  std::vector<double> impulse = RandomSignal(64, 24, 1e9);
  AmiInstance tx(impulse, 64, 0.0, 32 * kDt, "(corvane_q4_vtr_ami_tx (PVT 5) (TXDIFFCTRL x))");
  EXPECT_EQ(tx.result, 0);
  EXPECT_STREQ(tx.params_out, "(corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 0)(TXDIFFCTRL 12)(PVT 2))");
  EXPECT_STREQ(tx.msg,
               "**Warning** Could not convert value for TXDIFFCTRL.\n"
               "**Warning** Value 5 for PVT is out of range 0 to 2; using 2.\n"
               "**Error** AMI_Init: sample_interval 0 is not a finite number above 0.\n");
}

TEST(TxModel, NullArgumentsOfTheEntryPoints) {
  std::vector<double> impulse = RandomSignal(32, 13, 1e9);
  char sentinel_text[] = "host";
  char* params_out = sentinel_text;
  char* msg = sentinel_text;
  EXPECT_EQ(AMI_Init(impulse.data(), 32, 0, kDt, 32 * kDt, nullptr, &params_out, nullptr, &msg), 0);
  // No instance, yet readable texts: the root alone and the refusal.
  EXPECT_STREQ(params_out, "(corvane_q4_vtr_ami_tx)");
  EXPECT_STREQ(msg, "**Error** AMI_Init: AMI_memory_handle is null; no instance was made.\n");

  // Null output pointers are skipped; the instance still serves.
  void* handle = nullptr;
  ASSERT_EQ(AMI_Init(impulse.data(), 32, 0, kDt, 32 * kDt, nullptr, nullptr, &handle, nullptr), 1);
  std::vector<double> wave = {1.0, 2.0};
  EXPECT_EQ(AMI_GetWave(wave.data(), -1, nullptr, nullptr, handle), 0);
  EXPECT_EQ(AMI_GetWave(nullptr, 2, nullptr, nullptr, handle), 0);
  EXPECT_EQ(AMI_GetWave(wave.data(), 2, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(wave, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(AMI_GetWave(wave.data(), 2, nullptr, nullptr, handle), 1);
  EXPECT_EQ(AMI_Close(handle), 1);
  EXPECT_EQ(AMI_Close(nullptr), 0);
}

}  // namespace
}  // namespace corvane
