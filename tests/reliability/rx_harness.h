// Test harness for whole receiver instances through the receiver's shared
// library, loaded as a simulator loads it (dlopen, symbols by plain name):
// the transmitter's entry points of the same names are linked into the test
// binary, so the receiver's are reached only this way.
#ifndef CORVANE_TESTS_RELIABILITY_RX_HARNESS_H
#define CORVANE_TESTS_RELIABILITY_RX_HARNESS_H

#include <dlfcn.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/reliability/ami_harness.h"
#include "tests/rx/rx_test_util.h"

namespace corvane::testing {

// The receiver's entry points from one process-wide load of its library,
// kept loaded to the end (null members when it does not load).
inline const AmiApi& Rx_Api() {
  static const AmiApi api = [] {
    void* handle = dlopen(CORVANE_RX_SO, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return AmiApi{nullptr, nullptr, nullptr};
    return AmiApi{reinterpret_cast<AmiInitFn>(dlsym(handle, "AMI_Init")),
                  reinterpret_cast<AmiGetWaveFn>(dlsym(handle, "AMI_GetWave")),
                  reinterpret_cast<AmiCloseFn>(dlsym(handle, "AMI_Close"))};
  }();
  return api;
}

struct RxRunSettings {
  std::string params_in;
  double sample_interval = 3.125e-12;  // [s]
  double bit_time = 100.0e-12;         // [s]
  long row_size = 512;
  long aggressors = 1;
  long wave_bits = 3000;
  std::vector<long> blocks;  // GetWave block sizes, repeated; empty: one block
};

struct RxRunOutput {
  long init_result = 0;
  std::vector<double> impulse_matrix;
  std::string params_out;
  std::string message;
  std::vector<double> wave;
  std::vector<double> clocks;   // every clock time of every block, in order
  std::string wave_params_out;  // after the last block
  long get_wave_failures = 0;
  long clock_list_faults = 0;  // a list not ended by -1 within the bound, or a write past it
  long close_result = 0;
};

inline double Rx_Ratio(const RxRunSettings& s) { return s.bit_time / s.sample_interval; }

// Column 0: a staircase channel with post-cursors; further columns: distinct
// crosstalk.
inline std::vector<double> Rx_Impulse_Matrix(const RxRunSettings& s) {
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

struct OpenRx {
  AmiApi api{};
  void* handle = nullptr;
  RxRunOutput out;
  std::size_t next = 0;
  std::size_t block_index = 0;
};

inline OpenRx Open_Rx(const AmiApi& api, const RxRunSettings& s) {
  OpenRx rx;
  rx.api = api;
  rx.out.impulse_matrix = Rx_Impulse_Matrix(s);
  std::vector<char> params_in(s.params_in.begin(), s.params_in.end());
  params_in.push_back('\0');
  char* params_out = nullptr;
  char* message = nullptr;
  rx.out.init_result = api.init(rx.out.impulse_matrix.data(), s.row_size, s.aggressors, s.sample_interval,
                                s.bit_time, params_in.data(), &params_out, &rx.handle, &message);
  rx.out.params_out = params_out != nullptr ? params_out : "";
  rx.out.message = message != nullptr ? message : "";
  rx.out.wave = rx_testing::Staircase_Wave({0.4, 0.12, 0.06, -0.03, 0.02}, rx_testing::Prbs15(s.wave_bits),
                                           Rx_Ratio(s), 5.0);
  return rx;
}

// Runs the next block with a clock list of exactly the documented bound plus
// the terminator (a heap block of its own, so that ASan sees any write past
// it); returns false when the stimulus is used up.
inline bool Run_Next_Rx_Block(OpenRx& rx, const RxRunSettings& s) {
  const std::size_t total = rx.out.wave.size();
  if (rx.next >= total) return false;
  std::size_t size = total - rx.next;
  if (!s.blocks.empty()) {
    const long want = s.blocks[rx.block_index % s.blocks.size()];
    if (static_cast<std::size_t>(want) < size) size = static_cast<std::size_t>(want);
  }
  ++rx.block_index;
  const std::size_t bound = static_cast<std::size_t>(std::ceil(static_cast<double>(size) / Rx_Ratio(s))) + 2;
  std::vector<double> clocks(bound + 1, 5.0);
  char* params_out = nullptr;
  if (rx.api.get_wave(rx.out.wave.data() + rx.next, static_cast<long>(size), clocks.data(), &params_out,
                      rx.handle) != 1) {
    ++rx.out.get_wave_failures;
  }
  std::size_t k = 0;
  while (k <= bound && clocks[k] != -1.0) rx.out.clocks.push_back(clocks[k++]);
  if (k > bound) ++rx.out.clock_list_faults;
  rx.out.wave_params_out = params_out != nullptr ? params_out : "";
  rx.next += size;
  return true;
}

inline RxRunOutput Close_Rx(OpenRx& rx) {
  rx.out.close_result = rx.api.close(rx.handle);
  rx.handle = nullptr;
  return rx.out;
}

inline RxRunOutput Run_Rx(const AmiApi& api, const RxRunSettings& s) {
  OpenRx rx = Open_Rx(api, s);
  while (Run_Next_Rx_Block(rx, s)) {
  }
  return Close_Rx(rx);
}

// Receiver settings across the parameters: defaults; 16 samples per bit with
// a fixed DFE of four taps; 64 with a free-running clock and the DFE seeded
// by AMI_Init; a ratio that is not whole with three aggressors; a string with
// warnings; the DFE off.
inline std::vector<RxRunSettings> Varied_Rx_Settings() {
  std::vector<RxRunSettings> all;
  RxRunSettings s;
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

}  // namespace corvane::testing

#endif  // CORVANE_TESTS_RELIABILITY_RX_HARNESS_H
