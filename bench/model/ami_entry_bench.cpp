// Benchmarks of the transmitter's entry points as a channel simulator drives
// them (its GetWave, BM_AMI_GetWave, is a row of model_getwave_bench.cpp):
//
//   BM_Recursion_Floor      the output filter's recursion alone at the floor of
//                           its fixed order of arithmetic, on the same blocks
//   BM_AMI_Init             row_size 256 .. 1048576, cost per impulse sample
//   BM_AMI_Init_Floor       the floor of that work: step, output filter and
//                           differentiator passes as register kernels
//   BM_AMI_GetWave_Threads  one instance per thread, one thread against two
//
// GetWave over the floor is the figure of merit of the time-domain flow;
// scripts/bench.sh prints it with the other ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "analog/le_filter.h"
#include "bench/bench_signals.h"
#include "corvane_ami.h"
#include "tests/common/ami_instance.h"

namespace corvane {
namespace {

// A few million samples: 131072 bits of 32 samples.
constexpr int kWaveBits = 131072;
constexpr int kImpulseRows = 4096;

// Settings with all three taps non-zero: corner 1, swing index 15,
// pre-cursor 4, post-cursor 10.
char kBenchParams[] = "(corvane_q4_vtr_ami_tx (TXPRECURSOR 4) (TXPOSTCURSOR 10) (TXDIFFCTRL 15) (PVT 1))";
constexpr int kBenchCorner = 1;

using testing_util::AmiInstance;

// The output filter's denominator as the model computes it for the benchmark
// settings: a[0] .. a[5].
std::vector<double> Model_Denominator() {
  LeFilter* filter = New_LeFilter(1.0 / kBenchBitTime, kBenchSamplesPerBit, 1.0, kBenchCorner);
  Build_LeFilter(filter);
  const Dpoly& den = filter->section.den;
  std::vector<double> a(den.coeffs, den.coeffs + den.poly_length);
  Free_LeFilter(filter);
  return a;
}

// The floor of the output filter's recursion, with its order of arithmetic
// fixed:
//   f = 0.0;  f = a1 w1 + f;  f = a2 w2 + f;  ...  f = a5 w5 + f;  w0 = x - f
// with a[0] == 1.0 (no division) and the five latest internal values held in
// registers, no circular buffer. The chain from w1 to w0 is one multiply, five
// adds and one subtract per sample; nothing else is computed. w holds w1..w5
// across blocks. Kept out of line so that the five values stay in registers
// (inlined into the benchmark loop they are spilled to the stack).
[[gnu::noinline]] void Floor_Recursion(const double* a, double* w, const double* in, double* out,
                                       long count) {
  const double a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5];
  double w1 = w[0], w2 = w[1], w3 = w[2], w4 = w[3], w5 = w[4];
  for (long i = 0; i < count; ++i) {
    double f = 0.0;
    f = a1 * w1 + f;
    f = a2 * w2 + f;
    f = a3 * w3 + f;
    f = a4 * w4 + f;
    f = a5 * w5 + f;
    const double w0 = in[i] - f;
    out[i] = w0;
    w5 = w4;
    w4 = w3;
    w3 = w2;
    w2 = w1;
    w1 = w0;
  }
  w[0] = w1;
  w[1] = w2;
  w[2] = w3;
  w[3] = w4;
  w[4] = w5;
}

void BM_Recursion_Floor(benchmark::State& state) {
  const long block = static_cast<long>(state.range(0));
  const std::vector<double> a = Model_Denominator();
  double w[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  Run_Blocks(state, Bench_Wave(kWaveBits), block,
             [&](double* samples, long count) { Floor_Recursion(a.data(), w, samples, samples, count); });
}
BENCHMARK(BM_Recursion_Floor)->RangeMultiplier(16)->Range(256, 1048576)->Unit(benchmark::kMillisecond);

void BM_AMI_Init(benchmark::State& state) {
  const long row_size = static_cast<long>(state.range(0));
  const std::vector<double> impulse = Bench_Impulse(row_size);
  std::vector<double> matrix(impulse.size());

  for (auto _ : state) {
    // AMI_Init overwrites the impulse: restore it (a copy, small beside the
    // filtering of twice row_size step samples).
    std::copy(impulse.begin(), impulse.end(), matrix.begin());
    char* params_out = nullptr;
    char* message = nullptr;
    void* handle = nullptr;
    AMI_Init(matrix.data(), row_size, 0, kBenchSampleInterval, kBenchBitTime, kBenchParams, &params_out,
             &handle, &message);
    benchmark::DoNotOptimize(matrix.data());
    AMI_Close(handle);
  }
  const double samples = static_cast<double>(state.iterations()) * static_cast<double>(row_size);
  state.counters["ns_per_impulse_sample"] =
      benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AMI_Init)->RangeMultiplier(4)->Range(256, 1048576)->Unit(benchmark::kMicrosecond);

// The floor of AMI_Init's own work on row_size impulse samples, each pass a
// register kernel: the running sum into the step (one multiply-add per row),
// twice row_size step samples through the output filter's recursion
// (Floor_Recursion; the FIR runs inside that loop in the model and hides
// under its chain), and the differentiator (two differences, two products,
// one add and one divide per row). Nothing else: no filter design, no
// parameter string, no allocation.
[[gnu::noinline]] void Floor_Step(const double* impulse, double* step, long n, double dt) {
  double r = 0.0;
  for (long k = 0; k < n; ++k) {
    step[k] = 0.0;
    step[n + k] = r;
    r = impulse[k] * dt + r;
  }
}

[[gnu::noinline]] void Floor_Derivative(const double* s, double* out, long n, double dt) {
  for (long i = 3; i < n - 3; ++i)
    out[i] = (0.59 * (s[i + 1] - s[i - 1]) + (-0.03) * (s[i + 3] - s[i - 3])) / dt;
}

void BM_AMI_Init_Floor(benchmark::State& state) {
  const long row_size = static_cast<long>(state.range(0));
  const std::vector<double> impulse = Bench_Impulse(row_size);
  std::vector<double> step(2 * static_cast<std::size_t>(row_size));
  std::vector<double> out(static_cast<std::size_t>(row_size));
  const std::vector<double> a = Model_Denominator();
  for (auto _ : state) {
    double w[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    Floor_Step(impulse.data(), step.data(), row_size, kBenchSampleInterval);
    Floor_Recursion(a.data(), w, step.data(), step.data(), 2 * row_size);
    Floor_Derivative(step.data() + row_size, out.data(), row_size, kBenchSampleInterval);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_impulse_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(row_size) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AMI_Init_Floor)->RangeMultiplier(4)->Range(256, 1048576)->Unit(benchmark::kMicrosecond);

// Each thread drives an instance of its own over a waveform of its own, in
// blocks of 4096 copied fresh from the stimulus (the copy stays in L1 and is
// small beside the filtering). items_per_second adds up over the threads, so
// two threads against one gives the scaling.
void BM_AMI_GetWave_Threads(benchmark::State& state) {
  constexpr long kBlock = 4096;
  const std::vector<double> source = Bench_Wave(kWaveBits / 4);
  const long length = static_cast<long>(source.size());
  std::vector<double> wave(static_cast<std::size_t>(kBlock));
  double clock_times[2] = {0.0, 0.0};
  std::vector<double> impulse = Bench_Impulse(kImpulseRows);
  const AmiInstance model(impulse, kImpulseRows, kBenchSampleInterval, kBenchBitTime, kBenchParams);

  for (auto _ : state) {
    for (long offset = 0; offset < length; offset += kBlock) {
      const long count = std::min(kBlock, length - offset);
      std::copy(source.begin() + offset, source.begin() + offset + count, wave.begin());
      AMI_GetWave(wave.data(), count, clock_times, nullptr, model.handle);
      benchmark::DoNotOptimize(wave.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<long long>(state.iterations()) * length);
}
BENCHMARK(BM_AMI_GetWave_Threads)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
