// Benchmarks of the receiver's time-domain flow beside its GetWave
// (BM_Rx_GetWave, a row of bench/model/model_getwave_bench.cpp: the default
// settings, the DFE adapting, the clock recovery tracking):
//
//   BM_Rx_Ctle_Floor  the CTLE's recursion alone at the floor of its fixed
//                     order of arithmetic, on the same blocks
//   BM_Rx_Ctle_Section  the receiver's CTLE section alone (numerator too)
//
// GetWave over the floor is the figure of merit: the clock recovery's and
// the DFE's per-bit work should hide under the CTLE's chain of dependent
// operations. scripts/bench.sh prints the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "bench/bench_signals.h"
#include "rx/rx_model.h"

namespace corvane {
namespace {

constexpr int kWaveBits = 131072;
constexpr int kImpulseRows = 4096;

const std::vector<double>& Received_Wave() {
  static const std::vector<double> wave = Bench_Received_Wave(kWaveBits);
  return wave;
}

RxModel* Open_Rx() {
  RxModel* model = New_RxModel();
  std::vector<double> impulse = Bench_Impulse(kImpulseRows);
  Init_RxModel(model, impulse.data(), kImpulseRows, 0, kBenchSampleInterval, kBenchBitTime, nullptr);
  return model;
}

// The floor of the CTLE's recursion with its order of arithmetic fixed:
//   f = 0.0;  f = a1 w1 + f;  ...;  f = a7 w7 + f;  w0 = x - f
// (a[0] == 1.0, so no division), the seven latest internal values in
// registers. One multiply, seven adds and one subtract per sample on the
// chain; the numerator, off the chain, is left out.
[[gnu::noinline]] void Floor_Ctle(const double* a, double* w, const double* in, double* out, long count) {
  const double a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6], a7 = a[7];
  double w1 = w[0], w2 = w[1], w3 = w[2], w4 = w[3], w5 = w[4], w6 = w[5], w7 = w[6];
  for (long i = 0; i < count; ++i) {
    double f = 0.0;
    f = a1 * w1 + f;
    f = a2 * w2 + f;
    f = a3 * w3 + f;
    f = a4 * w4 + f;
    f = a5 * w5 + f;
    f = a6 * w6 + f;
    f = a7 * w7 + f;
    const double w0 = in[i] - f;
    out[i] = w0;
    w7 = w6;
    w6 = w5;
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
  w[5] = w6;
  w[6] = w7;
}

void BM_Rx_Ctle_Floor(benchmark::State& state) {
  const long block = static_cast<long>(state.range(0));
  RxModel* model = Open_Rx();
  const std::vector<double> a(model->ctle.den.coeffs, model->ctle.den.coeffs + model->ctle.den.poly_length);
  Free_RxModel(model);
  double w[7] = {};
  Run_Blocks(state, Received_Wave(), block,
             [&](double* samples, long count) { Floor_Ctle(a.data(), w, samples, samples, count); });
}
BENCHMARK(BM_Rx_Ctle_Floor)->RangeMultiplier(16)->Range(256, 1048576)->Unit(benchmark::kMillisecond);

// The receiver's own CTLE section (numerator and all) over the same blocks,
// without the DFE or the clock recovery: what GetWave would cost were their
// work wholly hidden.
void BM_Rx_Ctle_Section(benchmark::State& state) {
  const long block = static_cast<long>(state.range(0));
  RxModel* model = Open_Rx();
  Run_Blocks(state, Received_Wave(), block, [&](double* samples, long count) {
    Run_RecursiveSection_Block(samples, static_cast<int>(count), &model->ctle, samples);
  });
  Free_RxModel(model);
}
BENCHMARK(BM_Rx_Ctle_Section)->RangeMultiplier(16)->Range(256, 1048576)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
