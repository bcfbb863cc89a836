// Test signals of the benchmarks: what a channel simulator feeds a model, at
// one unit interval and sampling, and the per-sample figures they report.
#ifndef CORVANE_BENCH_BENCH_SIGNALS_H
#define CORVANE_BENCH_BENCH_SIGNALS_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "tests/common/test_signals.h"

namespace corvane {

// Unit interval and sampling of every benchmark: 10 Gb/s at 32 samples per
// bit, the common simulator default.
inline constexpr int kBenchSamplesPerBit = 32;
inline constexpr double kBenchBitTime = 100e-12;                                     // [s]
inline constexpr double kBenchSampleInterval = kBenchBitTime / kBenchSamplesPerBit;  // [s]

// Ideal NRZ stimulus: bits of PRBS15 (x^15 + x^14 + 1, from all ones), each
// held for kBenchSamplesPerBit samples at +0.5 or -0.5 [V].
inline std::vector<double> Bench_Wave(long bits) {
  return testing_util::Prbs_Nrz_Wave(15, 0x7FFFu, bits, kBenchSamplesPerBit);
}

// Impulse response of a lossy channel with tau = 2 bit times, row_size
// samples at kBenchSampleInterval [V/s].
inline std::vector<double> Bench_Impulse(long row_size) {
  return testing_util::Channel_Impulse(row_size, kBenchSampleInterval, 2.0 * kBenchBitTime);
}

// The stimulus as a receiver sees it: Bench_Wave(bits) through the benchmark
// channel (8 bits of Bench_Impulse, a direct sum, once per call).
inline std::vector<double> Bench_Received_Wave(long bits) {
  const std::vector<double> nrz = Bench_Wave(bits);
  const std::vector<double> h = Bench_Impulse(kBenchSamplesPerBit * 8);
  std::vector<double> y(nrz.size(), 0.0);
  for (std::size_t i = 0; i < nrz.size(); ++i) {
    double sum = 0.0;
    for (std::size_t j = 0; j < h.size() && j <= i; ++j) sum += h[j] * nrz[i - j];
    y[i] = sum * kBenchSampleInterval;
  }
  return y;
}

// Reports samples per second and nanoseconds per sample for `samples`
// processed over all iterations.
inline void Report_Samples(benchmark::State& state, long long samples) {
  state.SetItemsProcessed(samples);
  state.counters["ns_per_sample"] = benchmark::Counter(
      static_cast<double>(samples) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The benchmark loop over a waveform in blocks: each iteration puts source
// back into a working copy outside the clock (the work is in place), hands
// it to work(samples, count) in blocks of `block` samples (the last one
// shorter), and reports samples per second and nanoseconds per sample.
template <class Work>
void Run_Blocks(benchmark::State& state, const std::vector<double>& source, long block, Work work) {
  const long length = static_cast<long>(source.size());
  std::vector<double> wave(source.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(source.begin(), source.end(), wave.begin());
    state.ResumeTiming();
    for (long offset = 0; offset < length; offset += block)
      work(wave.data() + offset, std::min(block, length - offset));
    benchmark::DoNotOptimize(wave.data());
    benchmark::ClobberMemory();
  }
  Report_Samples(state, static_cast<long long>(state.iterations()) * length);
}

}  // namespace corvane

#endif  // CORVANE_BENCH_BENCH_SIGNALS_H
