// AMI_GetWave of every model as a channel simulator drives it, a row each:
// its shared library loaded as a simulator loads it, one instance on the
// benchmark channel, a long waveform in blocks of 256 .. 1048576.
//
//   BM_AMI_GetWave  the transmitter on an NRZ waveform, all three taps on
//   BM_Rx_GetWave   the receiver on that waveform through the channel, the
//                   default settings (DFE adapting, clock recovery tracking)
//
// Each against its floor (BM_Recursion_Floor, BM_Rx_Ctle_Floor in the
// model's own benchmarks) is the figure of merit of the time-domain flow;
// scripts/bench.sh prints the ratios. heap_allocs_per_call counts the heap
// blocks the calls took.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "bench/bench_signals.h"
#include "bench/counting_allocator.h"
#include "tests/common/ami_instance.h"
#include "tests/common/model_table.h"

namespace corvane {
namespace {

constexpr int kWaveBits = 131072;  // a few million samples: 131072 bits of 32 samples
constexpr int kImpulseRows = 4096;

std::vector<double> Nrz_Wave() { return Bench_Wave(kWaveBits); }
std::vector<double> Received_Wave() { return Bench_Received_Wave(kWaveBits); }

// One model's benchmark.
struct GetWaveRow {
  const char* benchmark;  // its name, as the summaries look it up
  const char* model;      // the model table's name
  const char* params;     // the parameter string; null: none
  std::vector<double> (*stimulus)();
};

const GetWaveRow kRows[] = {
    // Corner 1, swing index 15, pre-cursor 4, post-cursor 10.
    {"BM_AMI_GetWave", "corvane_q4_vtr_ami_tx",
     "(corvane_q4_vtr_ami_tx (TXPRECURSOR 4) (TXPOSTCURSOR 10) (TXDIFFCTRL 15) (PVT 1))", Nrz_Wave},
    {"BM_Rx_GetWave", "corvane_ami_rx", nullptr, Received_Wave},
};

void BM_GetWave(benchmark::State& state, const GetWaveRow& row) {
  const testing_util::AmiApi& api = testing_util::Loaded_Api(testing_util::Model_Row(row.model));
  if (api.init == nullptr) {
    state.SkipWithError("model library not loaded");
    return;
  }
  const long block = static_cast<long>(state.range(0));
  // A clock per bit of the block, the terminator and spare room.
  std::vector<double> clock_times(static_cast<std::size_t>(block / kBenchSamplesPerBit + 4));
  std::vector<double> impulse = Bench_Impulse(kImpulseRows);
  const testing_util::AmiInstance model(impulse, kImpulseRows, kBenchSampleInterval, kBenchBitTime,
                                        row.params, 0, api);
  long long allocations = 0;
  long long calls = 0;
  Run_Blocks(state, row.stimulus(), block, [&](double* samples, long count) {
    char* out = nullptr;
    const long long before = Heap_Allocation_Count();
    api.get_wave(samples, count, clock_times.data(), &out, model.handle);
    allocations += Heap_Allocation_Count() - before;
    ++calls;
  });
  state.counters["heap_allocs_per_call"] =
      calls > 0 ? static_cast<double>(allocations) / static_cast<double>(calls) : 0.0;
}

// Registers a benchmark per row when the program starts.
const bool kRegistered = [] {
  for (const GetWaveRow& row : kRows) {
    benchmark::RegisterBenchmark(row.benchmark, BM_GetWave, row)
        ->RangeMultiplier(16)
        ->Range(256, 1048576)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace corvane
