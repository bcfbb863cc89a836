// `amisim check` on our transmitter (the package's .ibs file in the build
// folder, as a user runs it). The goal: the whole report in under 30 s.
//
//   BM_Check_Report       Prepare_Target (the load and behaviour probes) and
//                         every check, each in its child process; manual
//                         time = wall time
//   BM_Check/ID           one check alone, child process included
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "host/check/check_command.h"

namespace corvane::amisim {
namespace {

CheckOptions Our_Transmitter() {
  CheckOptions o;
  std::string ibs = AMISIM_BENCH_MODEL_AMI;
  ibs.replace(ibs.size() - 4, 4, ".ibs");
  o.ibs_file = ibs;
  return o;
}

void BM_Check_Report(benchmark::State& state) {
  const CheckOptions options = Our_Transmitter();
  const std::vector<CheckSpec> checks = All_Checks();
  long failed = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    const CheckTarget target = Prepare_Target(options);
    for (const CheckSpec& c : checks)
      failed += Run_Check(c, target, options.time_limit).verdict == Verdict::kFail;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  state.counters["checks"] = static_cast<double>(checks.size());
  state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_Check_Report)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Check(benchmark::State& state, const CheckSpec& spec) {
  const CheckOptions options = Our_Transmitter();
  const CheckTarget target = Prepare_Target(options);
  for (auto _ : state) benchmark::DoNotOptimize(Run_Check(spec, target, options.time_limit));
}

// One benchmark per check, named after it.
const bool kRegistered = [] {
  static const std::vector<CheckSpec> checks = All_Checks();
  for (const CheckSpec& c : checks) {
    benchmark::RegisterBenchmark((std::string("BM_Check/") + c.id).c_str(), BM_Check, c)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
  }
  return true;
}();

}  // namespace
}  // namespace corvane::amisim
