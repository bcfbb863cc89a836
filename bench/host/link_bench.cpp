// The time-domain link of amisim against the model's own AMI_GetWave calls
// on the same samples: 10^6 bits of PRBS15 at 32 samples per bit (10 Gb/s)
// through the transmitter and the built-in 20 dB line into the eye.
//
//   BM_Link_TimeDomain/T  Run_Time_Domain with T pipeline threads (the
//                         amisim --threads value); manual time = its wall
//                         time. Counters: getwave_s, the GetWave calls alone
//                         (a fresh instance, the same blocks, timed call by
//                         call), ratio = wall / getwave_s (the goal is at most
//                         1.5), peak_rss_mb of the process so far.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/analysis/simulation.h"
#include "host/channels/channel.h"
#include "host/cli/amisim_run.h"
#include "host/models/ami_definition.h"
#include "host/models/ami_library.h"
#include "host/stimulus/prbs.h"

namespace corvane::amisim {
namespace {

constexpr long kBits = 1000000;
constexpr int kSpb = 32;
constexpr double kBitTime = 100e-12;
constexpr long kBlock = 1024;
const char* const kParams = "(corvane_q4_vtr_ami_tx (TXPOSTCURSOR 10))";

struct Setup {
  AmiLibrary library{AMISIM_BENCH_MODEL_SO, true};
  AmiDefinition definition;
  LinkSetup link;

  Setup() {
    std::ifstream in(AMISIM_BENCH_MODEL_AMI);
    std::stringstream text;
    text << in.rdbuf();
    definition = Parse_AmiDefinition(text.str());
    LineSpec line;
    line.bit_time = kBitTime;
    line.samples_per_bit = kSpb;
    line.length = 64 * kSpb;
    link.bit_time = kBitTime;
    link.samples_per_bit = kSpb;
    link.channel = Make_Line_Impulse(line);
  }
};

Setup& The_Setup() {
  static Setup setup;
  return setup;
}

// The model's GetWave calls alone, on the stimulus Run_Time_Domain sends.
double GetWave_Seconds(const Setup& s) {
  AmiInstance instance(s.library, s.link.channel, kBitTime / kSpb, kBitTime, kParams);
  std::vector<double> wave(kBlock);
  Prbs prbs(15);
  double level = 0.0;
  double seconds = 0.0;
  for (long start = 0; start < kBits * kSpb; start += kBlock) {
    for (long i = 0; i < kBlock; ++i) {
      if ((start + i) % kSpb == 0) level = prbs.Next() != 0 ? 0.5 : -0.5;
      wave[static_cast<std::size_t>(i)] = level;
    }
    const auto t0 = std::chrono::steady_clock::now();
    instance.Get_Wave(wave.data(), kBlock);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  benchmark::DoNotOptimize(wave.data());
  return seconds;
}

double Peak_Rss_Mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Link_TimeDomain(benchmark::State& state) {
  Setup& s = The_Setup();
  const int threads = static_cast<int>(state.range(0));
  double getwave = 0.0;
  double wall = 0.0;
  for (auto _ : state) {
    const double alone = GetWave_Seconds(s);
    LinkSimulation sim(s.library, s.definition, kParams, s.link);
    TimeDomainSpec spec;
    spec.bits = kBits;
    spec.block_samples = kBlock;
    spec.ignore_bits = s.definition.Ignore_Bits();
    spec.workers = Pipeline_Workers(threads);
    const auto t0 = std::chrono::steady_clock::now();
    const TimeDomainResult r = sim.Run_Time_Domain(spec);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(r.eye.height);
    state.SetIterationTime(seconds);
    getwave += alone;
    wall += seconds;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["getwave_s"] = getwave / n;
  state.counters["ratio"] = wall / getwave;
  state.counters["peak_rss_mb"] = Peak_Rss_Mb();
}
BENCHMARK(BM_Link_TimeDomain)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(12)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::amisim
