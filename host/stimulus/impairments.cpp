#include "host/stimulus/impairments.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::amisim {

namespace {

constexpr std::uint64_t kEdgeGauss = 1;
constexpr std::uint64_t kEdgeDirac = 2;
constexpr std::uint64_t kNoise = 3;
constexpr std::uint64_t kDecisionDcd = 4;
constexpr std::uint64_t kSjPhase = 5;
constexpr std::uint64_t kTable = 6;
constexpr std::uint64_t kClockGauss = 7;
constexpr std::uint64_t kClockDirac = 8;
constexpr std::uint64_t kClockSj = 9;

std::uint64_t Mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

double Uniform_Draw(std::uint64_t seed, std::uint64_t stream, std::uint64_t i) {
  const std::uint64_t u = Mix(Mix(Mix(seed) ^ stream) ^ i) >> 11;
  return (static_cast<double>(u) + 0.5) * 0x1.0p-53;
}

double Gaussian_Draw(std::uint64_t seed, std::uint64_t stream, std::uint64_t i) {
  const double u1 = Uniform_Draw(seed, stream, 2 * i);
  const double u2 = Uniform_Draw(seed, stream, 2 * i + 1);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

double Edge_Shift(const Impairments& imp, std::uint64_t n, bool rising, double bit_time) {
  double tau = 0.0;
  if (imp.rj > 0.0) tau += imp.rj * Gaussian_Draw(imp.seed, kEdgeGauss, n);
  if (imp.dj > 0.0) tau += (Uniform_Draw(imp.seed, kEdgeDirac, n) < 0.5 ? -0.5 : 0.5) * imp.dj;
  if (imp.dcd > 0.0) tau += (rising ? 0.5 : -0.5) * imp.dcd;
  if (imp.sj > 0.0) {
    const double phase = 2.0 * std::numbers::pi * Uniform_Draw(imp.seed, kSjPhase, 0);
    const double cycles = std::fmod(imp.sj_frequency * bit_time * static_cast<double>(n), 1.0);
    tau += imp.sj * std::sin(2.0 * std::numbers::pi * cycles + phase);
  }
  if (!imp.jitter_table_times.empty()) {
    double total = 0.0;
    for (const double w : imp.jitter_table_weights) total += w;
    const double u = Uniform_Draw(imp.seed, kTable, n) * total;
    std::size_t i = 0;
    double below = imp.jitter_table_weights[0];
    while (below < u && i + 1 < imp.jitter_table_times.size()) below += imp.jitter_table_weights[++i];
    tau += imp.jitter_table_times[i];
  }
  return tau;
}

double Decision_Shift(const Impairments& imp, std::uint64_t n, double bit_time) {
  return Edge_Shift(imp, n, Uniform_Draw(imp.seed, kDecisionDcd, n) < 0.5, bit_time);
}

double Jitter_Reach(const Impairments& imp) {
  double table = 0.0;
  for (const double t : imp.jitter_table_times) table = std::max(table, std::fabs(t));
  return 8.6 * imp.rj + 0.5 * (imp.dj + imp.dcd) + imp.sj + table;
}

double Clock_Shift(const Impairments& imp, std::uint64_t n) {
  double s = 0.0;
  if (imp.rx_rj > 0.0) s += imp.rx_rj * Gaussian_Draw(imp.seed, kClockGauss, n);
  if (imp.rx_dj > 0.0) s += (Uniform_Draw(imp.seed, kClockDirac, n) < 0.5 ? -0.5 : 0.5) * imp.rx_dj;
  if (imp.rx_dcd > 0.0) s += (n % 2 == 0 ? 0.5 : -0.5) * imp.rx_dcd;
  if (imp.rx_sj > 0.0)
    s += imp.rx_sj * std::sin(2.0 * std::numbers::pi * Uniform_Draw(imp.seed, kClockSj, n));
  return s;
}

double Clock_Reach(const Impairments& imp) {
  return 8.6 * imp.rx_rj + 0.5 * (imp.rx_dj + imp.rx_dcd) + imp.rx_sj;
}

BitStream::BitStream(int prbs_order, std::uint64_t random_seed, int levels)
    : prbs_(prbs_order), seed_(random_seed), levels_(levels) {}

int BitStream::Next_Bit() {
  if (seed_ == 0) return prbs_.Next();
  return Uniform_Draw(seed_, 0, next_++) < 0.5 ? 1 : 0;
}

int BitStream::Next() {
  if (levels_ == 2) return Next_Bit();
  const int high = Next_Bit();
  const int low = Next_Bit();
  // Gray decoding of the pair (high, low): 00 0, 01 1, 11 2, 10 3.
  return high != 0 ? (low != 0 ? 2 : 3) : low;
}

JitteredNrz::JitteredNrz(const BitStream& bits, long bit_count, int samples_per_bit, double dt,
                         const Impairments& imp)
    : source_(bits), bit_count_(bit_count), spb_(samples_per_bit), dt_(dt), imp_(imp) {
  // |z| < 8.6 for every Gaussian draw.
  const double most = imp.any_jitter() && !imp.per_decision ? Jitter_Reach(imp) : 0.0;
  reach_ = static_cast<long>(std::ceil(most / dt)) + 1;
}

int JitteredNrz::Bit(long n) {
  while (front_ + static_cast<long>(held_.size()) <= n)
    held_.push_back(static_cast<std::uint8_t>(source_.Next()));
  return held_[static_cast<std::size_t>(n - front_)];
}

void JitteredNrz::Fill(long start, double* wave, long count) {
  const long spb = spb_;
  const long end = start + count;
  const long last_bit = bit_count_ - 1;
  const int levels = source_.levels();
  auto level = [&](long n) { return Symbol_Level(Bit(n), levels); };
  for (long i = 0; i < count;) {
    const long n = std::min((start + i) / spb, last_bit);
    const long run = n == last_bit ? count - i : std::min(count - i, (n + 1) * spb - (start + i));
    std::fill_n(wave + i, run, level(n));
    i += run;
  }
  if (imp_.any_jitter() && !imp_.per_decision) {
    const long first = std::max(1L, (start - reach_) / spb);
    const long last = std::min(last_bit, (end + reach_) / spb + 1);
    for (long n = first; n <= last; ++n) {
      const double step = level(n) - level(n - 1);
      if (step == 0.0) continue;
      const double e = Edge_Shift(imp_, static_cast<std::uint64_t>(n), step > 0.0, dt_ * spb_) / dt_;
      const double kf = std::floor(e);
      const long k = static_cast<long>(kf);
      const double f = e - kf;
      const long at = n * spb;
      // u_e[i] - u_0[i] for i in [at + min(k, 0), at + max(k, 0)].
      for (long i = std::max(start, at + std::min(k, 0L)); i <= std::min(end - 1, at + std::max(k, 0L));
           ++i) {
        const double moved = i < at + k ? 0.0 : (i == at + k ? 1.0 - f : 1.0);
        const double still = i < at ? 0.0 : 1.0;
        wave[i - start] += step * (moved - still);
      }
    }
  }
  // Later blocks reach back at most reach_ samples and one bit.
  const long keep = std::max(0L, (end - reach_) / spb - 2);
  while (front_ < keep && !held_.empty()) {
    held_.pop_front();
    ++front_;
  }
}

void Add_Receiver_Noise(const Impairments& imp, long start, double* wave, long count) {
  if (!(imp.noise_rms > 0.0)) return;
  for (long i = 0; i < count; ++i) {
    wave[i] += imp.noise_rms * Gaussian_Draw(imp.seed, kNoise, static_cast<std::uint64_t>(start + i));
  }
}

}  // namespace corvane::amisim
