// Benchmarks of Touchstone channels, on coupled pairs written from their
// closed form (tests/host/channels/touchstone_fixtures.h) as version 1 RI
// files with 17 significant digits:
//
//   BM_Touchstone_Read_4Port_10k     read a 4-port of 10,000 frequencies (~8 MB)
//   BM_Touchstone_Channel_4Port_10k  read, detect the numbering, Sdd21, passivity and
//                                    the impulse response at 32 samples per 100 ps bit
//   BM_Touchstone_Cascade_3x10k      three such files cascaded, then the same
//   BM_Touchstone_Channel_Degenerate a 2-port of 4 points from 1 to 20 Hz (no FFT can
//                                    hold its response: made once at the shortest
//                                    length); the goal is well under one second
//   BM_Touchstone_Read_100MB         a 4-port of 142,000 frequencies; counters: the
//                                    file's size, the network data's and the peak
//                                    growth of the resident set while reading (in a
//                                    child process, so nothing else counts)
// The goal for reading and converting the 10k-point file is well under one
// second; memory for the 100 MB file follows the network data, not the file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/channels/touchstone_channel.h"
#include "host/channels/touchstone_reader.h"
#include "tests/host/channels/touchstone_fixtures.h"

namespace corvane::amisim {
namespace {

using testing::Coupled_Pair;
using testing::Linear_Grid;
using testing::Rlgc;

// Files written once per process and removed at its end.
class BenchFiles {
 public:
  ~BenchFiles() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Pair(int points, double length) {
    const std::string name = "pair_" + std::to_string(points) + "_" + std::to_string(length) + ".s4p";
    std::string& path = paths_[name];
    if (path.empty()) {
      std::filesystem::create_directories(dir_);
      path = (dir_ / name).string();
      const std::vector<double> f = Linear_Grid(10e6, 40e9 / points, points);
      const Network n = Coupled_Pair(f, Rlgc{6.0, 30.0, 380e-9, 2e-12, 110e-12, length},
                                     Rlgc{6.0, 30.0, 320e-9, 4e-12, 150e-12, length});
      testing::Write_Touchstone(path, n, testing::WriteSpec{});
    }
    return path;
  }

 private:
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("amisim_bench_" + std::to_string(::getpid()));
  std::map<std::string, std::string> paths_;
};

BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

TouchstoneChannelSpec Spec(std::vector<std::string> files) {
  TouchstoneChannelSpec spec;
  spec.through_files = std::move(files);
  spec.impulse.sample_interval = 100e-12 / 32;
  spec.impulse.bit_time = 100e-12;
  return spec;
}

void BM_Touchstone_Read_4Port_10k(benchmark::State& state) {
  const std::string& path = Files().Pair(10000, 0.3);
  for (auto _ : state) benchmark::DoNotOptimize(Read_Touchstone(path).network.values.data());
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_Touchstone_Read_4Port_10k)->Unit(benchmark::kMillisecond);

void BM_Touchstone_Channel_4Port_10k(benchmark::State& state) {
  const TouchstoneChannelSpec spec = Spec({Files().Pair(10000, 0.3)});
  std::size_t samples = 0;
  for (auto _ : state) samples = Build_Touchstone_Channel(spec).victim.impulse.size();
  state.counters["impulse_samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_Touchstone_Channel_4Port_10k)->Unit(benchmark::kMillisecond);

void BM_Touchstone_Cascade_3x10k(benchmark::State& state) {
  const std::string& a = Files().Pair(10000, 0.05);
  const std::string& b = Files().Pair(10000, 0.3);
  const TouchstoneChannelSpec spec = Spec({a, b, a});
  std::size_t samples = 0;
  for (auto _ : state) samples = Build_Touchstone_Channel(spec).victim.impulse.size();
  state.counters["impulse_samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_Touchstone_Cascade_3x10k)->Unit(benchmark::kMillisecond);

void BM_Touchstone_Channel_Degenerate(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("amisim_bench_degenerate_" + std::to_string(::getpid()) + ".s2p"))
                               .string();
  std::ofstream(path) << "# Hz S RI R 50\n1 0.1 0 0.9 0 0.9 0 0.1 0\n5 0.1 0 0.9 -0.1 0.9 -0.1 0.1 0\n"
                         "10 0.1 0 0.8 -0.2 0.8 -0.2 0.1 0\n20 0.1 0 0.7 -0.3 0.7 -0.3 0.1 0\n";
  const TouchstoneChannelSpec spec = Spec({path});
  std::size_t samples = 0;
  for (auto _ : state) samples = Build_Touchstone_Channel(spec).victim.impulse.size();
  state.counters["impulse_samples"] = static_cast<double>(samples);
  std::filesystem::remove(path);
}
BENCHMARK(BM_Touchstone_Channel_Degenerate)->Unit(benchmark::kMillisecond);

// Resident pages now [bytes].
double Resident_Bytes() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// The peak growth of the resident set [bytes] while a child reads the file.
double Peak_Growth_Reading(const std::string& path) {
  int fd[2];
  if (::pipe(fd) != 0) return -1.0;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fd[0]);
    const double before = Resident_Bytes();
    const TouchstoneFile file = Read_Touchstone(path);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double growth = static_cast<double>(usage.ru_maxrss) * 1024.0 - before;
    const ssize_t written = ::write(fd[1], &growth, sizeof growth);
    ::_exit(written == sizeof growth && !file.network.values.empty() ? 0 : 1);
  }
  ::close(fd[1]);
  double growth = -1.0;
  if (::read(fd[0], &growth, sizeof growth) != sizeof growth) growth = -1.0;
  ::close(fd[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return growth;
}

void BM_Touchstone_Read_100MB(benchmark::State& state) {
  const std::string& path = Files().Pair(142000, 0.3);
  std::size_t network_bytes = 0;
  for (auto _ : state) {
    const TouchstoneFile file = Read_Touchstone(path);
    network_bytes =
        file.network.values.size() * sizeof(Complex) + file.network.frequencies.size() * sizeof(double);
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  state.counters["network_MB"] = static_cast<double>(network_bytes) / 1e6;
  state.counters["peak_rss_growth_MB"] = Peak_Growth_Reading(path) / 1e6;
}
BENCHMARK(BM_Touchstone_Read_100MB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace corvane::amisim
