// Test harness for whole model instances of any model: a channel impulse
// response, a stimulus, and one instance (tests/common/ami_instance.h) driven
// from AMI_Init through AMI_GetWave blocks to AMI_Close, through any set of
// the three entry points (the statically linked ones, or ones resolved from a
// loaded copy of a model's library). What differs between models (the
// channel, the stimulus, the clock list a block hands back, the settings to
// vary) is a HarnessModel row of Harness_Models().
#ifndef CORVANE_TESTS_RELIABILITY_AMI_HARNESS_H
#define CORVANE_TESTS_RELIABILITY_AMI_HARNESS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/ami_instance.h"
#include "tests/common/bits.h"
#include "tests/common/model_table.h"
#include "tests/common/test_signals.h"
#include "tests/rx/rx_test_util.h"

namespace corvane::testing {

using testing_util::AmiApi;
using testing_util::AmiCloseFn;
using testing_util::AmiGetWaveFn;
using testing_util::AmiInitFn;
using testing_util::AmiInstance;
using testing_util::First_Difference;
using testing_util::Linked_Api;
using testing_util::Loaded_Api;
using testing_util::ModelKind;
using testing_util::ModelRow;
using testing_util::Same_Bits;

// One instance's settings: the timing, the channel and the stimulus.
struct InstanceSettings {
  std::string params_in;               // the simulator's parameter string
  double sample_interval = 3.125e-12;  // [s]
  double bit_time = 100.0e-12;         // [s]
  long row_size = 256;                 // impulse response length [samples]
  long aggressors = 1;                 // crosstalk columns after column 0
  long wave_bits = 200;                // stimulus length [bits]
  std::vector<long> blocks;            // GetWave block sizes, repeated; empty: one block
};

// What an instance handed back.
struct InstanceOutput {
  long init_result = 0;
  std::vector<double> impulse_matrix;  // all columns after AMI_Init
  std::string params_out;
  bool no_warnings = false;  // msg was the model's text for an AMI_Init without warnings
  std::string message;
  std::vector<double> wave;     // the whole stimulus after AMI_GetWave
  std::vector<double> clocks;   // every clock time of every block, in order
  std::string wave_params_out;  // a receiver's Out parameters after the last block
  long get_wave_failures = 0;
  // Blocks whose clock list broke its promise: a transmitter's not -1 at [0]
  // with [1] untouched and its output string the root alone, a receiver's
  // not ended by -1 within its bound.
  long clock_failures = 0;
  long close_result = 0;
};

inline long Samples_Per_Bit(const InstanceSettings& s) {
  return static_cast<long>(std::lround(s.bit_time / s.sample_interval));
}

// Transmitter. Column 0: a smooth channel pulse t e^(-t/tau) with its peak
// near the second bit (tau 1.5 bit times), scaled to an area of about 1
// [V/s]; columns 1..: distinct crosstalk.
inline std::vector<double> Channel_Matrix(const InstanceSettings& s) {
  std::vector<double> m = testing_util::Channel_Impulse(s.row_size, s.sample_interval, 1.5 * s.bit_time);
  m.resize(static_cast<std::size_t>(s.row_size * (s.aggressors + 1)));
  for (long k = 0; k < s.row_size; ++k) {
    for (long a = 1; a <= s.aggressors; ++a) {
      m[static_cast<std::size_t>(a * s.row_size + k)] =
          0.01 * static_cast<double>(a) * std::sin(0.1 * static_cast<double>(k));
    }
  }
  return m;
}

// Transmitter: PRBS-7 NRZ at +-0.5, each bit held for the samples per bit
// (at least 1).
inline std::vector<double> Nrz_Stimulus(const InstanceSettings& s) {
  return testing_util::Prbs_Nrz_Wave(7, 0x5Au, s.wave_bits, std::max(Samples_Per_Bit(s), 1L));
}

inline double Rx_Ratio(const InstanceSettings& s) { return s.bit_time / s.sample_interval; }

// Receiver. Column 0: a staircase channel with post-cursors; further
// columns: distinct crosstalk.
inline std::vector<double> Rx_Impulse_Matrix(const InstanceSettings& s) {
  const int spb = static_cast<int>(std::lround(Rx_Ratio(s)));
  std::vector<double> m = rx_testing::Staircase_Impulse(
      {0.4, 0.12, 0.06, -0.03, 0.02}, spb, spb, static_cast<int>(s.row_size), s.sample_interval, spb / 3);
  m.resize(static_cast<std::size_t>(s.row_size * (s.aggressors + 1)), 0.0);
  for (long a = 1; a <= s.aggressors; ++a) {
    for (long k = 0; k < s.row_size; ++k)
      m[static_cast<std::size_t>(a * s.row_size + k)] =
          1e9 * 0.01 * static_cast<double>(a) * std::sin(0.1 * static_cast<double>(k));
  }
  return m;
}

// Receiver: PRBS-15 through the staircase channel at the settings' ratio.
inline std::vector<double> Rx_Stimulus(const InstanceSettings& s) {
  return rx_testing::Staircase_Wave({0.4, 0.12, 0.06, -0.03, 0.02}, rx_testing::Prbs15(s.wave_bits),
                                    Rx_Ratio(s), 5.0);
}

// A varied set of transmitter settings: every corner, swings across the
// table, cursor settings, 16, 32 and 64 samples per bit, a ratio that is not
// an integer, several block patterns.
inline std::vector<InstanceSettings> Varied_Settings() {
  std::vector<InstanceSettings> all;
  InstanceSettings s;
  s.params_in = "";
  s.blocks = {};
  all.push_back(s);
  s.params_in = "(corvane_q4_vtr_ami_tx (PVT 1) (TXDIFFCTRL 15) (TXPRECURSOR 4) (TXPOSTCURSOR 10))";
  s.sample_interval = 6.25e-12;  // 16 samples per bit
  s.blocks = {1000};
  all.push_back(s);
  s.params_in = "(corvane_q4_vtr_ami_tx (PVT 2) (TXDIFFCTRL 3) (TXPOSTCURSOR 20))";
  s.sample_interval = 1.5625e-12;  // 64 samples per bit
  s.row_size = 512;
  s.blocks = {1, 3, 64, 517};
  all.push_back(s);
  s.params_in = "(corvane_q4_vtr_ami_tx (PVT 0) (TXDIFFCTRL 0) (TXPRECURSOR 12) (TXPOSTCURSOR 6))";
  s.sample_interval = 3.0e-12;  // 33.33 samples per bit: rounds to 33
  s.row_size = 300;
  s.aggressors = 3;
  s.blocks = {333, 7};
  all.push_back(s);
  s.params_in = "(corvane_q4_vtr_ami_tx (TXDIFFCTRL abc) (PVT 1 2))";  // warnings, PVT 1
  s.sample_interval = 3.125e-12;
  s.row_size = 128;
  s.aggressors = 0;
  s.blocks = {32};
  all.push_back(s);
  return all;
}

// The receiver's settings to start from: a longer channel and stimulus than
// the transmitter's, for the DFE and the clock recovery to settle.
inline InstanceSettings Rx_Defaults() {
  InstanceSettings s;
  s.row_size = 512;
  s.wave_bits = 3000;
  return s;
}

// Receiver settings across the parameters: defaults; 16 samples per bit with
// a fixed DFE of four taps; 64 with a free-running clock and the DFE seeded
// by AMI_Init; a ratio that is not whole with three aggressors; a string with
// warnings; the DFE off.
inline std::vector<InstanceSettings> Varied_Rx_Settings() {
  std::vector<InstanceSettings> all;
  InstanceSettings s = Rx_Defaults();
  all.push_back(s);
  s.params_in = "(corvane_ami_rx (DFE_MODE \"fixed\") (DFE_TAPS 4) (CTLE_GAIN_DB 6))";
  s.sample_interval = 6.25e-12;
  s.row_size = 256;
  s.blocks = {1000};
  all.push_back(s);
  s.params_in = "(corvane_ami_rx (DFE_MODE \"auto\") (CDR_MODE \"fixed\") (CTLE_FREQ 8e9))";
  s.sample_interval = 1.5625e-12;
  s.row_size = 1024;
  s.wave_bits = 1000;
  s.blocks = {1, 3, 64, 517};
  all.push_back(s);
  s.params_in = "(corvane_ami_rx (DFE_TAPS 12) (CDR_STEP 0.03))";
  s.sample_interval = 3.0e-12;  // 33.33 samples per bit
  s.row_size = 400;
  s.aggressors = 3;
  s.wave_bits = 2000;
  s.blocks = {333, 7};
  all.push_back(s);
  s.params_in = "(corvane_ami_rx (DFE_TAPS abc) (DFE_MODE \"sometimes\") (CTLE_GAIN_DB 99))";
  s.sample_interval = 3.125e-12;
  s.row_size = 128;
  s.aggressors = 0;
  s.blocks = {32};
  all.push_back(s);
  s.params_in = "(corvane_ami_rx (DFE_MODE \"off\"))";
  s.blocks = {4096};
  all.push_back(s);
  return all;
}

// What the harness needs to know of one model.
struct HarnessModel {
  ModelRow row;
  std::vector<double> (*channel)(const InstanceSettings&);
  std::vector<double> (*stimulus)(const InstanceSettings&);
  InstanceSettings (*defaults)();
  std::vector<InstanceSettings> (*varied)();
};

inline void PrintTo(const HarnessModel& model, std::ostream* os) { *os << model.row.label; }

inline InstanceSettings Tx_Defaults() { return InstanceSettings{}; }

// One row per model of the model table.
inline const std::vector<HarnessModel>& Harness_Models() {
  static const std::vector<HarnessModel> models{
      {testing_util::kModelRows[0], Channel_Matrix, Nrz_Stimulus, Tx_Defaults, Varied_Settings},
      {testing_util::kModelRows[1], Rx_Impulse_Matrix, Rx_Stimulus, Rx_Defaults, Varied_Rx_Settings},
  };
  return models;
}

inline const HarnessModel& Tx_Harness() { return Harness_Models()[0]; }
inline const HarnessModel& Rx_Harness() { return Harness_Models()[1]; }

// A parameterised test's name: the model's label.
inline std::string Model_Name(const ::testing::TestParamInfo<HarnessModel>& param_info) {
  return param_info.param.row.label;
}

// An open instance, for tests that interleave several: AMI_Init on the
// channel of the settings, the stimulus ready for its blocks.
struct OpenInstance {
  OpenInstance(const HarnessModel& m, const AmiApi& api, const InstanceSettings& s)
      : receiver(m.row.kind == ModelKind::kReceiver),
        root_only(Root_Only_Text(m.row)),
        out(With_Channel(m, s)),
        instance(out.impulse_matrix, s.row_size, s.sample_interval, s.bit_time, s.params_in.c_str(),
                 s.aggressors, api) {
    out.init_result = instance.result;
    out.params_out = instance.params_out != nullptr ? instance.params_out : "";
    out.no_warnings = instance.msg != nullptr && No_Warnings_Text(m.row) == instance.msg;
    out.message = instance.msg != nullptr && !out.no_warnings ? instance.msg : "";
    out.wave = m.stimulus(s);
  }

  static InstanceOutput With_Channel(const HarnessModel& m, const InstanceSettings& s) {
    InstanceOutput o;
    o.impulse_matrix = m.channel(s);
    return o;
  }

  bool receiver;
  std::string root_only;  // a transmitter's AMI_GetWave output string: "(root)"
  InstanceOutput out;
  AmiInstance instance;
  std::size_t next = 0;  // first sample of the next block
  std::size_t block_index = 0;
};

inline OpenInstance Open_Instance(const HarnessModel& m, const AmiApi& api, const InstanceSettings& s) {
  return OpenInstance(m, api, s);
}

// A transmitter's instance.
inline OpenInstance Open_Instance(const AmiApi& api, const InstanceSettings& s) {
  return OpenInstance(Tx_Harness(), api, s);
}

// Runs the next block; returns false when the stimulus is used up.
inline bool Run_Next_Block(OpenInstance& inst, const InstanceSettings& s) {
  const std::size_t total = inst.out.wave.size();
  if (inst.next >= total) return false;
  std::size_t size = total - inst.next;
  if (!s.blocks.empty()) {
    const long want = s.blocks[inst.block_index % s.blocks.size()];
    if (static_cast<std::size_t>(want) < size) size = static_cast<std::size_t>(want);
  }
  ++inst.block_index;
  char* params_out = nullptr;
  double* const wave = inst.out.wave.data() + inst.next;
  if (inst.receiver) {
    // A clock list of exactly the documented bound plus the terminator (a
    // heap block of its own, so that ASan sees any write past it).
    const std::size_t bound =
        static_cast<std::size_t>(std::ceil(static_cast<double>(size) / Rx_Ratio(s))) + 2;
    std::vector<double> clocks(bound + 1, 5.0);
    if (inst.instance.GetWave(wave, static_cast<long>(size), clocks.data(), &params_out) != 1)
      ++inst.out.get_wave_failures;
    std::size_t k = 0;
    while (k <= bound && clocks[k] != -1.0) inst.out.clocks.push_back(clocks[k++]);
    if (k > bound) ++inst.out.clock_failures;
    inst.out.wave_params_out = params_out != nullptr ? params_out : "";
  } else {
    // Room for a clock per sample and the terminator, as hosts leave spare
    // room; a transmitter writes only the -1.
    std::vector<double> clocks(size + 2, 5.0);
    if (inst.instance.GetWave(wave, static_cast<long>(size), clocks.data(), &params_out) != 1)
      ++inst.out.get_wave_failures;
    if (clocks[0] != -1.0 || clocks[1] != 5.0 || params_out == nullptr || inst.root_only != params_out)
      ++inst.out.clock_failures;
  }
  inst.next += size;
  return true;
}

inline InstanceOutput Close_Instance(OpenInstance& inst) {
  inst.out.close_result = inst.instance.Close();
  return inst.out;
}

// One whole instance, alone.
inline InstanceOutput Run_Instance(const HarnessModel& m, const AmiApi& api, const InstanceSettings& s) {
  OpenInstance inst = Open_Instance(m, api, s);
  while (Run_Next_Block(inst, s)) {
  }
  return Close_Instance(inst);
}

// A transmitter's instance, alone.
inline InstanceOutput Run_Instance(const AmiApi& api, const InstanceSettings& s) {
  return Run_Instance(Tx_Harness(), api, s);
}

// Each of the settings alone, in one block: what any cutting and any company
// must reproduce.
inline std::vector<InstanceOutput> Run_Each_Alone(const HarnessModel& m, const AmiApi& api,
                                                  std::vector<InstanceSettings> settings) {
  std::vector<InstanceOutput> alone;
  for (InstanceSettings& s : settings) {
    s.blocks.clear();
    alone.push_back(Run_Instance(m, api, s));
  }
  return alone;
}

}  // namespace corvane::testing

#endif  // CORVANE_TESTS_RELIABILITY_AMI_HARNESS_H
