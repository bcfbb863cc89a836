// Hostile AMI_Init arguments through every model's three entry points (a row
// each, its library loaded as a simulator loads it): null pointers, counts
// and timings the model cannot serve. Every row expects a defined result,
// the message where one is due, and no crash (the ASan/UBSan build runs the
// same rows). What only one model can be handed is in that model's own
// hostile-input test.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/message_lines.h"
#include "tests/reliability/ami_harness.h"

namespace corvane::testing {
namespace {

using testing_util::All_Message_Lines;
using testing_util::Message_Lines;
using testing_util::Model_Row;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSampleInterval = 3.125e-12;  // [s]
constexpr double kBitTime = 100.0e-12;         // [s]: 32 samples per bit
// LONG_MIN and LONG_MAX as the model's messages print them: 64-bit long on
// Linux, 32-bit on 64-bit Windows.
constexpr const char* kLongMinText = sizeof(long) == 8 ? "-9223372036854775808" : "-2147483648";
constexpr const char* kLongMaxText = sizeof(long) == 8 ? "9223372036854775807" : "2147483647";
// A row count far beyond any limit: 2^40 where long has 64 bits, LONG_MAX
// where it has 32.
constexpr long kHugeRows = sizeof(long) == 8 ? static_cast<long>(1LL << 40 & std::numeric_limits<long>::max())
                                             : std::numeric_limits<long>::max();
constexpr const char* kHugeRowsText = sizeof(long) == 8 ? "1099511627776" : "2147483647";
constexpr const char* kTx = "corvane_q4_vtr_ami_tx";
constexpr const char* kRx = "corvane_ami_rx";

// What the rows expect of one model.
struct HostileModel {
  const char* name;
  const char* defaults_out;   // the output string of the defaults, or how it starts
  bool defaults_out_whole;    // defaults_out is the whole string
  bool one_line;              // every refusal of a row is one line
  const char* warned_params;  // a parameter string that draws a warning
};

const HostileModel kHostileModels[] = {
    {kTx, "(corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 0)(TXDIFFCTRL 12)(PVT 0))", true, true,
     "(corvane_q4_vtr_ami_tx (PVT 9))"},
    {kRx, "(corvane_ami_rx(CTLE_FREQ ", false, false, "(corvane_ami_rx (DFE_TAPS 99))"},
};

const HostileModel& Hostile_Model(const std::string& name) {
  for (const HostileModel& m : kHostileModels) {
    if (name == m.name) return m;
  }
  return kHostileModels[0];
}

// A test name's part from a label: letters and digits kept, the rest '_'.
std::string Name_Part(const char* label) {
  std::string name = label;
  for (char& ch : name) {
    if (std::isalnum(static_cast<unsigned char>(ch)) == 0) ch = '_';
  }
  return name;
}

// ---------------------------------------------------------------------------
// AMI_Init arguments.

struct InitCase {
  const char* model;
  const char* label;
  long row_size;
  double sample_interval;
  double bit_time;
  bool null_impulse;
  long expected;      // return value
  const char* named;  // the argument the message must name; null: message must be null
  const char* value;  // the value it must quote
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << Model_Row(c.model).label << " " << c.label; }

class HostileInitArguments : public ::testing::TestWithParam<InitCase> {};

// A refused call does no signal work (the matrix comes back untouched) and
// still hands back the instance, the root name and a message naming the
// argument; an accepted one gives finite samples (a transmitter leaves the
// aggressor column as it was).
TEST_P(HostileInitArguments, DefinedResultAndMessage) {
  const InitCase& c = GetParam();
  const HostileModel& model = Hostile_Model(c.model);
  const bool receiver = Model_Row(c.model).kind == ModelKind::kReceiver;
  const AmiApi& api = Loaded_Api(Model_Row(c.model));
  ASSERT_NE(api.init, nullptr);
  const long rows = c.row_size > 0 && c.row_size <= 4096 ? c.row_size : 0;
  // Exactly the columns the call may touch (two), so that ASan sees any read
  // or write outside them.
  std::vector<double> matrix(rows > 0 ? static_cast<std::size_t>(2 * rows) : 1u);
  for (std::size_t k = 0; k < matrix.size(); ++k)
    matrix[k] = 1.0e9 * std::exp(-0.05 * static_cast<double>(k));
  const std::vector<double> before = matrix;
  char* params_out = nullptr;
  char* message = nullptr;
  void* handle = nullptr;
  const long result = api.init(c.null_impulse ? nullptr : matrix.data(), c.row_size, 1, c.sample_interval,
                               c.bit_time, nullptr, &params_out, &handle, &message);
  EXPECT_EQ(result, c.expected);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(params_out, nullptr);
  if (model.defaults_out_whole) {
    EXPECT_EQ(std::string(params_out), model.defaults_out);
  } else {
    EXPECT_EQ(std::string(params_out).rfind(model.defaults_out, 0), 0u) << params_out;
  }
  if (c.named == nullptr) {
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(message), No_Warnings_Text(Model_Row(c.model)));
  } else {
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(All_Message_Lines(message));
    const std::vector<std::string> lines = Message_Lines(message);
    if (model.one_line) {
      ASSERT_EQ(lines.size(), 1u) << message;
    }
    const std::string text = message;
    const std::size_t at = text.find(c.named);
    ASSERT_NE(at, std::string::npos) << message;
    EXPECT_NE(text.find(c.value, at), std::string::npos) << message;
  }
  if (result == 0) {
    EXPECT_TRUE(Same_Bits(matrix, before)) << "refused call changed the matrix";
  } else {
    for (long k = 0; k < (receiver ? 2 * rows : rows); ++k)
      EXPECT_TRUE(std::isfinite(matrix[static_cast<std::size_t>(k)])) << k;
    if (!receiver) {
      // The aggressor column is neither read nor written.
      EXPECT_TRUE(std::memcmp(matrix.data() + rows, before.data() + rows,
                              sizeof(double) * static_cast<std::size_t>(rows)) == 0);
    }
  }
  // A simulator that ignores the result still goes on: a refused instance
  // refuses its blocks and writes nothing; a served one processes them.
  std::vector<double> wave(64, 0.5);
  std::vector<double> clocks(8, 3.0);
  EXPECT_EQ(api.get_wave(wave.data(), static_cast<long>(wave.size()), clocks.data(), nullptr, handle),
            result);
  if (result == 0) {
    EXPECT_EQ(clocks[0], 3.0);
    EXPECT_TRUE(Same_Bits(wave, std::vector<double>(64, 0.5)));
  } else if (!receiver) {
    EXPECT_EQ(clocks[0], -1.0);
    EXPECT_EQ(clocks[1], 3.0);
  }
  EXPECT_EQ(api.close(handle), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileInitArguments,
    ::testing::Values(
        InitCase{kTx, "null impulse_matrix", 64, kSampleInterval, kBitTime, true, 0, "impulse_matrix", "64"},
        InitCase{kTx, "null impulse_matrix, row_size 0", 0, kSampleInterval, kBitTime, true, 1, nullptr,
                 nullptr},
        InitCase{kTx, "row_size 0", 0, kSampleInterval, kBitTime, false, 1, nullptr, nullptr},
        InitCase{kTx, "row_size 1", 1, kSampleInterval, kBitTime, false, 1, nullptr, nullptr},
        InitCase{kTx, "row_size 5", 5, kSampleInterval, kBitTime, false, 1, nullptr, nullptr},
        InitCase{kTx, "row_size 6", 6, kSampleInterval, kBitTime, false, 1, nullptr, nullptr},
        InitCase{kTx, "row_size -1", -1, kSampleInterval, kBitTime, false, 0, "row_size", "-1"},
        InitCase{kTx, "row_size LONG_MIN", std::numeric_limits<long>::min(), kSampleInterval, kBitTime, false,
                 0, "row_size", kLongMinText},
        InitCase{kTx, "row_size LONG_MAX", std::numeric_limits<long>::max(), kSampleInterval, kBitTime, false,
                 0, "row_size", kLongMaxText},
        InitCase{kTx, "sample_interval 0", 64, 0.0, kBitTime, false, 0, "sample_interval", "0"},
        InitCase{kTx, "sample_interval negative", 64, -kSampleInterval, kBitTime, false, 0, "sample_interval",
                 "-3.125e-12"},
        InitCase{kTx, "sample_interval NaN", 64, kNaN, kBitTime, false, 0, "sample_interval", "nan"},
        InitCase{kTx, "sample_interval infinite", 64, kInf, kBitTime, false, 0, "sample_interval", "inf"},
        InitCase{kTx, "bit_time NaN", 64, kSampleInterval, kNaN, false, 0, "bit_time", "nan"},
        InitCase{kTx, "bit_time infinite", 64, kSampleInterval, -kInf, false, 0, "bit_time", "-inf"},
        InitCase{kTx, "bit_time 0", 64, kSampleInterval, 0.0, false, 0, "bit_time", "0"},
        InitCase{kTx, "bit_time negative", 64, kSampleInterval, -kBitTime, false, 0, "bit_time", "-32"},
        InitCase{kTx, "0 samples per bit", 64, kSampleInterval, 0.5 * kSampleInterval, false, 0, "bit_time",
                 "0.5"},
        InitCase{kTx, "1 sample per bit", 64, kSampleInterval, kSampleInterval, false, 1, nullptr, nullptr},
        InitCase{kTx, "1,000,000 samples per bit", 64, kSampleInterval, 1.0e6 * kSampleInterval, false, 1,
                 nullptr, nullptr},
        InitCase{kTx, "10^12 samples per bit", 64, kSampleInterval, 1.0e12 * kSampleInterval, false, 0,
                 "bit_time", "1e+12"},
        InitCase{kRx, "valid", 256, kSampleInterval, kBitTime, false, 1, nullptr, nullptr},
        InitCase{kRx, "no rows", 0, kSampleInterval, kBitTime, false, 1, nullptr, nullptr},
        InitCase{kRx, "no rows, null matrix", 0, kSampleInterval, kBitTime, true, 1, nullptr, nullptr},
        InitCase{kRx, "negative rows", -5, kSampleInterval, kBitTime, false, 0, "row_size", "-5"},
        InitCase{kRx, "huge rows", kHugeRows, kSampleInterval, kBitTime, true, 0, "row_size", kHugeRowsText},
        InitCase{kRx, "null matrix", 256, kSampleInterval, kBitTime, true, 0, "impulse_matrix", "256"},
        InitCase{kRx, "zero interval", 256, 0.0, kBitTime, false, 0, "sample_interval", "0"},
        InitCase{kRx, "NaN interval", 256, kNaN, kBitTime, false, 0, "sample_interval", "nan"},
        InitCase{kRx, "minus infinite interval", 256, -kInf, kBitTime, false, 0, "sample_interval", "-inf"},
        InitCase{kRx, "NaN bit time", 256, kSampleInterval, kNaN, false, 0, "bit_time", "nan"},
        InitCase{kRx, "infinite bit time", 256, kSampleInterval, kInf, false, 0, "bit_time", "inf"},
        InitCase{kRx, "one sample per bit", 256, kSampleInterval, 1.2 * kSampleInterval, false, 0,
                 "bit_time / sample_interval", "1.2"},
        InitCase{kRx, "negative bit time", 256, kSampleInterval, -kBitTime, false, 0,
                 "bit_time / sample_interval", "fewer"},
        InitCase{kRx, "a million and more samples per bit", 256, 1e-12, 1e-3, false, 0,
                 "bit_time / sample_interval", "more"},
        InitCase{kRx, "subnormal interval", 256, std::numeric_limits<double>::denorm_min(), kBitTime, false,
                 0, "bit_time / sample_interval", "inf"}),
    [](const ::testing::TestParamInfo<InitCase>& param_info) {
      return std::string(Model_Row(param_info.param.model).label) + "_" + Name_Part(param_info.param.label);
    });

class HostileEntry : public ::testing::TestWithParam<HarnessModel> {
 protected:
  const AmiApi& Api() const { return Loaded_Api(GetParam().row); }
  const HostileModel& Model() const { return Hostile_Model(GetParam().row.name); }
};

// With no place to put the instance the call refuses at once (and leaves
// nothing allocated, which the leak check sees), with the root alone and the
// refusal as its texts.
TEST_P(HostileEntry, NullMemoryHandleRefusedAtOnce) {
  ASSERT_NE(Api().init, nullptr);
  std::vector<double> matrix(64, 1.0e9);
  const std::vector<double> before = matrix;
  char* params_out = nullptr;
  char* message = nullptr;
  std::string text = Model().warned_params;
  EXPECT_EQ(Api().init(matrix.data(), 64, 0, kSampleInterval, kBitTime, text.data(), &params_out, nullptr,
                       &message),
            0);
  // Readable texts all the same: the root alone and the refusal.
  ASSERT_NE(params_out, nullptr);
  EXPECT_EQ(std::string(params_out), Root_Only_Text(GetParam().row));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(std::string(message).rfind("**Error** AMI_Init: AMI_memory_handle is null", 0), 0u) << message;
  EXPECT_TRUE(Same_Bits(matrix, before));
}

// Null places for the output string, the message or both: the call still
// does its work (the same impulse response as with both places given) and
// closes cleanly.
TEST_P(HostileEntry, NullOutputPlacesDoNotBreakTheCall) {
  ASSERT_NE(Api().init, nullptr);
  const HarnessModel& harness = GetParam();
  InstanceSettings s = harness.defaults();
  s.params_in = Model().warned_params;
  const InstanceOutput reference = Run_Instance(harness, Api(), s);
  ASSERT_FALSE(reference.no_warnings);
  for (int which = 0; which < 4; ++which) {
    const bool no_out = which == 1 || which == 3;
    const bool no_message = which == 2 || which == 3;
    std::vector<double> matrix = harness.channel(s);
    char* params_out = nullptr;
    char* message = nullptr;
    void* handle = nullptr;
    std::vector<char> params_in(s.params_in.begin(), s.params_in.end());
    params_in.push_back('\0');
    EXPECT_EQ(
        Api().init(matrix.data(), s.row_size, s.aggressors, s.sample_interval, s.bit_time, params_in.data(),
                   no_out ? nullptr : &params_out, &handle, no_message ? nullptr : &message),
        1)
        << which;
    EXPECT_TRUE(Same_Bits(matrix, reference.impulse_matrix)) << which;
    ASSERT_NE(handle, nullptr) << which;
    if (!no_out) {
      EXPECT_NE(params_out, nullptr) << which;
    }
    if (!no_message) {
      EXPECT_NE(message, nullptr) << which;
    }
    EXPECT_EQ(Api().close(handle), 1) << which;
  }
}

// A null instance: AMI_GetWave refuses and writes nothing, AMI_Close does
// nothing; both return 0.
TEST_P(HostileEntry, NullInstanceDoesNothing) {
  ASSERT_NE(Api().init, nullptr);
  std::vector<double> wave(64, 0.5);
  std::vector<double> clocks(8, 3.0);
  char* out = nullptr;
  EXPECT_EQ(Api().get_wave(wave.data(), 64, clocks.data(), &out, nullptr), 0);
  EXPECT_EQ(clocks[0], 3.0);
  EXPECT_TRUE(Same_Bits(wave, std::vector<double>(64, 0.5)));
  EXPECT_EQ(Api().close(nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Models, HostileEntry, ::testing::ValuesIn(Harness_Models()), Model_Name);

}  // namespace
}  // namespace corvane::testing
