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
//   BM_Link_TimeDomain_Rx/T  the same link with the receiver model after
//                         the channel (its GetWave on its own pipeline
//                         thread when T > 1), its clock-folded eye and error
//                         count. Counters: getwave_s (transmitter),
//                         rx_getwave_s (the receiver's GetWave calls alone on
//                         the channel's output in the same blocks, a fresh
//                         instance timed call by call in a sequential run),
//                         ratio = wall / (getwave_s + rx_getwave_s),
//                         ber (a check that the link works).
//   BM_Clock_Time_Checks  what the host adds to each receiver AMI_GetWave
//                         call of a 1024-sample block (32 bits): the clock
//                         buffer set to -1 (one entry per sample, a
//                         terminator and the guard) and the 32 returned
//                         clock times checked (Usable_Clock_Times); time per
//                         block, to set against rx_getwave_s / 31250 blocks.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/analysis/receiver_flow.h"
#include "host/analysis/simulation.h"
#include "host/channels/channel.h"
#include "host/link/link_run.h"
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
const char* const kRxParams = "(corvane_ami_rx)";

AmiDefinition Read_Definition(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return Parse_AmiDefinition(text.str());
}

struct Setup {
  AmiLibrary library{AMISIM_BENCH_MODEL_SO, true};
  AmiLibrary rx_library{AMISIM_BENCH_RX_SO, true};
  AmiDefinition definition;
  AmiDefinition rx_definition;
  LinkSetup link;

  Setup() {
    definition = Read_Definition(AMISIM_BENCH_MODEL_AMI);
    rx_definition = Read_Definition(AMISIM_BENCH_RX_AMI);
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

// The receiver's GetWave calls alone on the channel's output: a sequential
// run of the link hands each block to a fresh receiver instance, and only the
// calls are timed.
double Rx_GetWave_Seconds(const Setup& s, LinkSimulation& sim) {
  const double dt = kBitTime / kSpb;
  AmiInstance rx(s.rx_library, sim.statistical().link_impulse, dt, kBitTime, kRxParams);
  std::vector<double> block;
  block.reserve(kBlock);
  std::vector<double> clocks;
  std::string out;
  double seconds = 0.0;
  const auto call = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    rx.Get_Wave(block.data(), static_cast<long>(block.size()), &clocks, &out);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    block.clear();
  };
  TimeDomainSpec spec;
  spec.bits = kBits;
  spec.block_samples = kBlock;
  spec.ignore_bits = s.definition.Ignore_Bits();
  spec.receiver_input = [&](const double* y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      block.push_back(y[i]);
      if (block.size() == static_cast<std::size_t>(kBlock)) call();
    }
  };
  sim.Run_Time_Domain(spec);
  if (!block.empty()) call();
  return seconds;
}

void BM_Link_TimeDomain_Rx(benchmark::State& state) {
  Setup& s = The_Setup();
  const int threads = static_cast<int>(state.range(0));
  double getwave = 0.0;
  double rx_getwave = 0.0;
  double wall = 0.0;
  double ber = 0.0;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(kBits));
  BitStream source(15, 0);
  for (std::uint8_t& b : bits) b = static_cast<std::uint8_t>(source.Next());
  for (auto _ : state) {
    LinkSimulation sim(s.library, s.definition, kParams, s.link);
    const double alone = GetWave_Seconds(s);
    const double rx_alone = Rx_GetWave_Seconds(s, sim);
    ReceiverFlow flow(s.rx_library, s.rx_definition, kRxParams, sim.statistical().link_impulse, kBitTime,
                      kSpb);
    ReceiverSpec rs;
    rs.block_samples = kBlock;
    rs.start_time =
        static_cast<double>(s.definition.Ignore_Bits() + s.rx_definition.Ignore_Bits()) * kBitTime +
        static_cast<double>(s.link.channel.size()) * (kBitTime / kSpb);
    rs.max_latency = static_cast<long>(s.link.channel.size()) / kSpb + 64;
    rs.analysis_thread = Pipeline_Workers(threads) > 0;
    flow.Start(rs, bits);
    TimeDomainSpec spec;
    spec.bits = kBits;
    spec.block_samples = kBlock;
    spec.ignore_bits = s.definition.Ignore_Bits();
    spec.workers = Pipeline_Workers(threads);
    spec.receiver_input = [&flow](const double* y, std::size_t n) { flow.Push(y, n); };
    const auto t0 = std::chrono::steady_clock::now();
    const TimeDomainResult r = sim.Run_Time_Domain(spec);
    const ReceiverTimeDomain td = flow.Finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(r.eye.height);
    state.SetIterationTime(seconds);
    getwave += alone;
    rx_getwave += rx_alone;
    wall += seconds;
    ber = td.ber;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["getwave_s"] = getwave / n;
  state.counters["rx_getwave_s"] = rx_getwave / n;
  state.counters["ratio"] = wall / (getwave + rx_getwave);
  state.counters["ber"] = ber;
  state.counters["peak_rss_mb"] = Peak_Rss_Mb();
}
BENCHMARK(BM_Link_TimeDomain_Rx)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_Clock_Time_Checks(benchmark::State& state) {
  std::vector<double> buffer;
  std::vector<double> clocks;
  const double end = static_cast<double>(kBlock) * (kBitTime / kSpb);
  for (long m = 0; m < kBlock / kSpb; ++m) clocks.push_back(static_cast<double>(m) * kBitTime);
  std::string why;
  for (auto _ : state) {
    buffer.assign(static_cast<std::size_t>(kBlock) + 2 + AmiInstance::kClockGuard, -1.0);
    benchmark::DoNotOptimize(buffer.data());
    const std::size_t kept = Usable_Clock_Times(clocks, static_cast<std::size_t>(kBlock / kSpb) + 1, -1.0,
                                                -0.5 * kBitTime, end, &why);
    benchmark::DoNotOptimize(kept);
  }
}
BENCHMARK(BM_Clock_Time_Checks)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace corvane::amisim
