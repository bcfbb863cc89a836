// The statistical eye of one sweep point: a 64-UI pulse with four aggressors,
// 32 sample phases per UI refined to the jitter's phase grid (256 per UI at
// 1 ps Rj), noise, jitter mix, bathtub, contour grid, eye at BER and COM.
#include <benchmark/benchmark.h>

#include "bench/host/stat_eye_bench_link.h"
#include "host/analysis/statistical_eye.h"

namespace corvane::amisim {
namespace {

void Run(benchmark::State& state, const BenchLink& link, const StatEyeOptions& options) {
  for (auto _ : state) {
    StatEyeResult r =
        Analyse_Statistical_Eye(link.victim, link.aggressors, link.samples_per_bit, link.bit_time, options);
    benchmark::DoNotOptimize(r.eye_height_ber);
  }
}

void BM_StatisticalEye_64Ui_4Aggressors_Jitter(benchmark::State& state) {
  const BenchLink link = Make_Bench_Link();
  Run(state, link, link.options);
}
BENCHMARK(BM_StatisticalEye_64Ui_4Aggressors_Jitter)->Unit(benchmark::kMillisecond);

// The same jitter as a shift of the sampling phase (mixing the densities of
// neighbouring phases), for comparison with the edge model above.
void BM_StatisticalEye_64Ui_4Aggressors_PhaseJitter(benchmark::State& state) {
  const BenchLink link = Make_Bench_Link();
  StatEyeOptions o = link.options;
  o.jitter_model = JitterModel::phase;
  Run(state, link, o);
}
BENCHMARK(BM_StatisticalEye_64Ui_4Aggressors_PhaseJitter)->Unit(benchmark::kMillisecond);

// Without jitter: the sample phases alone (no fine grid, no mix).
void BM_StatisticalEye_64Ui_4Aggressors_NoJitter(benchmark::State& state) {
  const BenchLink link = Make_Bench_Link();
  StatEyeOptions o = link.options;
  o.rj_rms = o.dj_pp = o.dcd = 0.0;
  Run(state, link, o);
}
BENCHMARK(BM_StatisticalEye_64Ui_4Aggressors_NoJitter)->Unit(benchmark::kMillisecond);

// Crosstalk at any phase: the aggressors leave the per-phase densities for
// the tail kernel.
void BM_StatisticalEye_64Ui_4Aggressors_AnyPhase(benchmark::State& state) {
  const BenchLink link = Make_Bench_Link();
  StatEyeOptions o = link.options;
  o.aggressor_phase_any = true;
  Run(state, link, o);
}
BENCHMARK(BM_StatisticalEye_64Ui_4Aggressors_AnyPhase)->Unit(benchmark::kMillisecond);

void BM_StatisticalEye_64Ui_4Aggressors_Pam4(benchmark::State& state) {
  const BenchLink link = Make_Bench_Link();
  StatEyeOptions o = link.options;
  o.levels = 4;
  Run(state, link, o);
}
BENCHMARK(BM_StatisticalEye_64Ui_4Aggressors_Pam4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::amisim
