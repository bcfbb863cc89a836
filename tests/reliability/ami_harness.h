// Test harness for whole model instances: a channel impulse response, an NRZ
// stimulus, and one instance (tests/common/ami_instance.h) driven from
// AMI_Init through AMI_GetWave blocks to AMI_Close, through any set of the
// three entry points (the statically linked ones, or ones resolved from a
// loaded copy of the shared library).
#ifndef CORVANE_TESTS_RELIABILITY_AMI_HARNESS_H
#define CORVANE_TESTS_RELIABILITY_AMI_HARNESS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/ami_instance.h"
#include "tests/common/bits.h"
#include "tests/common/test_signals.h"

namespace corvane::testing {

using testing_util::AmiApi;
using testing_util::AmiCloseFn;
using testing_util::AmiGetWaveFn;
using testing_util::AmiInitFn;
using testing_util::AmiInstance;
using testing_util::First_Difference;
using testing_util::Linked_Api;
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
  bool message_null = true;
  std::string message;
  std::vector<double> wave;  // the whole stimulus after AMI_GetWave
  long get_wave_failures = 0;
  long clock_failures = 0;  // blocks after which clock_times[0] was not -1 or [1] was touched
  long close_result = 0;
};

inline long Samples_Per_Bit(const InstanceSettings& s) {
  return static_cast<long>(std::lround(s.bit_time / s.sample_interval));
}

// Column 0: a smooth channel pulse t e^(-t/tau) with its peak near the second
// bit (tau 1.5 bit times), scaled to an area of about 1 [V/s]; columns 1..:
// distinct crosstalk.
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

// PRBS-7 NRZ at +-0.5, each bit held for the samples per bit (at least 1).
inline std::vector<double> Nrz_Stimulus(const InstanceSettings& s) {
  return testing_util::Prbs_Nrz_Wave(7, 0x5Au, s.wave_bits, std::max(Samples_Per_Bit(s), 1L));
}

// An open instance, for tests that interleave several: AMI_Init on the
// channel of the settings, the stimulus ready for its blocks.
struct OpenInstance {
  OpenInstance(const AmiApi& api, const InstanceSettings& s)
      : out(With_Channel(s)),
        instance(out.impulse_matrix, s.row_size, s.sample_interval, s.bit_time, s.params_in.c_str(),
                 s.aggressors, api) {
    out.init_result = instance.result;
    out.params_out = instance.params_out != nullptr ? instance.params_out : "";
    out.message_null = instance.msg == nullptr;
    out.message = instance.msg != nullptr ? instance.msg : "";
    out.wave = Nrz_Stimulus(s);
  }

  static InstanceOutput With_Channel(const InstanceSettings& s) {
    InstanceOutput o;
    o.impulse_matrix = Channel_Matrix(s);
    return o;
  }

  InstanceOutput out;
  AmiInstance instance;
  std::size_t next = 0;  // first sample of the next block
  std::size_t block_index = 0;
};

inline OpenInstance Open_Instance(const AmiApi& api, const InstanceSettings& s) {
  return OpenInstance(api, s);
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
  // Room for a clock per sample and the terminator, as hosts leave spare
  // room (a receiver fills it; a transmitter writes only the -1).
  std::vector<double> clocks(size + 2, 5.0);
  char* params_out = nullptr;
  if (inst.instance.GetWave(inst.out.wave.data() + inst.next, static_cast<long>(size), clocks.data(),
                            &params_out) != 1) {
    ++inst.out.get_wave_failures;
  }
  if (clocks[0] != -1.0 || clocks[1] != 5.0 || params_out != nullptr) ++inst.out.clock_failures;
  inst.next += size;
  return true;
}

inline InstanceOutput Close_Instance(OpenInstance& inst) {
  inst.out.close_result = inst.instance.Close();
  return inst.out;
}

// One whole instance, alone.
inline InstanceOutput Run_Instance(const AmiApi& api, const InstanceSettings& s) {
  OpenInstance inst = Open_Instance(api, s);
  while (Run_Next_Block(inst, s)) {
  }
  return Close_Instance(inst);
}

// A varied set of settings: every corner, swings across the table, cursor
// settings, 16, 32 and 64 samples per bit, a ratio that is not an integer,
// several block patterns.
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

}  // namespace corvane::testing

#endif  // CORVANE_TESTS_RELIABILITY_AMI_HARNESS_H
