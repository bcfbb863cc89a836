#include "host/stimulus/impairments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane::amisim {
namespace {

TEST(Impairments, DrawsAreGaussianDualDiracAndReproducible) {
  Impairments imp;
  imp.rj = 1.5e-12;
  imp.dj = 8e-12;
  imp.dcd = 2e-12;
  imp.seed = 42;
  constexpr int n = 200000;
  double sum = 0.0;
  double square = 0.0;
  for (int i = 0; i < n; ++i) {
    const double z = Gaussian_Draw(imp.seed, 1, static_cast<std::uint64_t>(i));
    sum += z;
    square += z * z;
  }
  EXPECT_NEAR(sum / n, 0.0, 4.0 / std::sqrt(n));
  EXPECT_NEAR(square / n, 1.0, 4.0 * std::sqrt(2.0 / n));
  // tau = rj z + dj/2 (+-1) + dcd/2 (rising +1, falling -1): removing the
  // known DCD part, the rest splits into two Gaussians around +-dj/2.
  int late = 0;
  for (int i = 0; i < n; ++i) {
    const bool rising = i % 3 == 0;
    const double tau =
        Edge_Shift(imp, static_cast<std::uint64_t>(i), rising, 1e-10) - (rising ? 0.5 : -0.5) * imp.dcd;
    EXPECT_EQ(
        tau, Edge_Shift(imp, static_cast<std::uint64_t>(i), rising, 1e-10) - (rising ? 0.5 : -0.5) * imp.dcd);
    if (tau > 0.0) ++late;
  }
  EXPECT_NEAR(static_cast<double>(late) / n, 0.5, 4.0 * 0.5 / std::sqrt(n));
  Impairments other = imp;
  other.seed = 43;
  EXPECT_NE(Edge_Shift(imp, 7, true, 1e-10), Edge_Shift(other, 7, true, 1e-10));
}

// The sampling clock's shift: DCD alternates between even and odd decisions;
// the rest has mean 0, variance rx_rj^2 + (rx_dj / 2)^2 + rx_sj^2 / 2, and
// never reaches beyond Clock_Reach; none of it touches the edges.
TEST(Impairments, ClockShiftHasItsLawPerDecision) {
  Impairments imp;
  imp.rx_rj = 1e-12;
  imp.rx_dj = 6e-12;
  imp.rx_dcd = 4e-12;
  imp.rx_sj = 2e-12;
  imp.seed = 5;
  ASSERT_TRUE(imp.any_clock_jitter());
  ASSERT_FALSE(imp.any_jitter());
  constexpr int n = 200000;
  double sum = 0.0;
  double square = 0.0;
  double largest = 0.0;
  for (int i = 0; i < n; ++i) {
    const double s = Clock_Shift(imp, static_cast<std::uint64_t>(i));
    largest = std::max(largest, std::fabs(s));
    const double rest = s - (i % 2 == 0 ? 0.5 : -0.5) * imp.rx_dcd;
    sum += rest;
    square += rest * rest;
  }
  const double variance = imp.rx_rj * imp.rx_rj + 0.25 * imp.rx_dj * imp.rx_dj + 0.5 * imp.rx_sj * imp.rx_sj;
  EXPECT_NEAR(sum / n, 0.0, 4.0 * std::sqrt(variance / n));
  EXPECT_NEAR(square / n / variance, 1.0, 0.02);
  EXPECT_LE(largest, Clock_Reach(imp));
  EXPECT_EQ(Edge_Shift(imp, 3, true, 1e-10), 0.0);
}

// Sinusoidal jitter follows its sinusoid from edge to edge: for any sinusoid
// of angular step w per bit, tau_{n+1} + tau_{n-1} = 2 cos(w) tau_n, with
// amplitude sj. A table's offsets come up as often as their weights say.
TEST(Impairments, SinusoidalAndTabulatedJitterHaveTheirLaws) {
  const double bit_time = 100e-12;
  Impairments sj;
  sj.sj = 5e-12;
  sj.sj_frequency = 123.4e6;
  sj.seed = 9;
  const double w = 2.0 * std::acos(-1.0) * sj.sj_frequency * bit_time;
  double largest = 0.0;
  double square = 0.0;
  constexpr int n = 100000;
  for (int i = 1; i < n; ++i) {
    const double before = Edge_Shift(sj, static_cast<std::uint64_t>(i - 1), true, bit_time);
    const double at = Edge_Shift(sj, static_cast<std::uint64_t>(i), false, bit_time);
    const double after = Edge_Shift(sj, static_cast<std::uint64_t>(i + 1), true, bit_time);
    ASSERT_NEAR(before + after, 2.0 * std::cos(w) * at, 1e-20) << i;
    largest = std::max(largest, std::fabs(at));
    square += at * at;
  }
  EXPECT_LE(largest, sj.sj);
  EXPECT_GT(largest, 0.999 * sj.sj);
  EXPECT_NEAR(square / (n - 1), 0.5 * sj.sj * sj.sj, 0.01 * sj.sj * sj.sj);
  Impairments reseeded = sj;
  reseeded.seed = 10;  // another phase
  EXPECT_NE(Edge_Shift(sj, 5, true, bit_time), Edge_Shift(reseeded, 5, true, bit_time));

  Impairments table;
  table.jitter_table_times = {-4e-12, 1e-12, 6e-12};
  table.jitter_table_weights = {2.0, 5.0, 3.0};  // normalised to their sum
  std::vector<int> seen(3, 0);
  for (int i = 0; i < n; ++i) {
    const double tau = Edge_Shift(table, static_cast<std::uint64_t>(i), i % 2 == 0, bit_time);
    for (std::size_t k = 0; k < 3; ++k) seen[k] += tau == table.jitter_table_times[k];
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const double p = table.jitter_table_weights[k] / 10.0;
    EXPECT_NEAR(seen[k], p * n, 4.0 * std::sqrt(n * p * (1.0 - p))) << k;
  }
}

// PAM4 symbols are the NRZ stream's bits in pairs, Gray-coded (a table
// here): from PRBS13 the PRBS13Q pattern, whose period is PRBS13's 8191
// (odd, so the pairs repeat after 8191 symbols); random symbols equiprobable.
// Symbol_Level spaces the four levels by a third of the swing.
TEST(Impairments, Pam4SymbolsAreGrayCodedPairsOfTheBits) {
  const int gray[2][2] = {{0, 1}, {3, 2}};  // [first bit][second bit]
  for (const std::uint64_t random : {0ULL, 5ULL}) {
    for (const int order : {13, 31}) {
      BitStream bits(order, random);
      BitStream symbols(order, random, 4);
      EXPECT_EQ(symbols.levels(), 4);
      std::vector<int> seen(4, 0);
      std::vector<int> first;
      constexpr int n = 40000;
      for (int i = 0; i < n; ++i) {
        const int high = bits.Next();
        const int low = bits.Next();
        const int s = symbols.Next();
        ASSERT_EQ(s, gray[high][low]) << order << " symbol " << i;
        ASSERT_EQ(Pam4_Bits(s), 2 * high + low);
        ++seen[static_cast<std::size_t>(s)];
        first.push_back(s);
      }
      if (random == 0 && order == 13) {
        for (int i = 8191; i < n; ++i)
          ASSERT_EQ(first[static_cast<std::size_t>(i)], first[static_cast<std::size_t>(i - 8191)]);
      }
      // Balanced over whole periods, or at random (PRBS31 from its all-ones
      // start is not, this early).
      if (random == 0 && order == 31) continue;
      for (const int count : seen) EXPECT_NEAR(count, n / 4.0, 4.0 * std::sqrt(n * 0.25 * 0.75)) << order;
    }
  }
  const double levels[4] = {-0.5, -1.0 / 6.0, 1.0 / 6.0, 0.5};
  for (int s = 0; s < 4; ++s) EXPECT_DOUBLE_EQ(Symbol_Level(s, 4), levels[s]);
  EXPECT_EQ(Symbol_Level(0, 2), -0.5);
  EXPECT_EQ(Symbol_Level(1, 2), 0.5);
}

// Each edge moved by e samples takes step * e off the waveform's sum (the
// step delayed by linear interpolation), whatever the blocks.
TEST(Impairments, JitteredStimulusMovesEachEdgeByItsShift) {
  constexpr long count = 400;
  constexpr int spb = 8;
  const double dt = 100e-12 / spb;
  for (const std::uint64_t random : {0ULL, 5ULL}) {  // PRBS7, then random bits
    std::vector<std::uint8_t> bits;
    BitStream source(7, random);
    for (long n = 0; n < count; ++n) bits.push_back(static_cast<std::uint8_t>(source.Next()));
    Impairments imp;
    // Edges move by up to 8.6 rj + (dj + dcd) / 2 = 45 ps, 3.6 samples.
    imp.rj = 4e-12;
    imp.dj = 20e-12;
    imp.dcd = 2e-12;
    const long total = count * spb;
    std::vector<double> whole(static_cast<std::size_t>(total));
    JitteredNrz(BitStream(7, random), count, spb, dt, imp).Fill(0, whole.data(), total);
    std::vector<double> pieces(whole.size());
    JitteredNrz in_pieces(BitStream(7, random), count, spb, dt, imp);
    for (long start = 0, size = 1; start < total; start += size, size = size * 3 % 97 + 1) {
      in_pieces.Fill(start, pieces.data() + start, std::min(size, total - start));
    }
    EXPECT_EQ(pieces, whole);
    // Sums between quiet points: the middles of bits 50 and 350, which no
    // edge reaches.
    const long from = 50 * spb + spb / 2;
    const long to = 350 * spb + spb / 2;
    double sum = 0.0;
    double plain = 0.0;
    for (long i = from; i < to; ++i) {
      sum += whole[static_cast<std::size_t>(i)];
      plain += bits[static_cast<std::size_t>(i / spb)] != 0 ? 0.5 : -0.5;
    }
    double moved = 0.0;
    for (long n = 51; n <= 350; ++n) {
      const double step = (bits[static_cast<std::size_t>(n)] != 0 ? 0.5 : -0.5) -
                          (bits[static_cast<std::size_t>(n - 1)] != 0 ? 0.5 : -0.5);
      if (step != 0.0)
        moved += step * Edge_Shift(imp, static_cast<std::uint64_t>(n), step > 0.0, dt * spb) / dt;
    }
    EXPECT_NEAR(sum, plain - moved, 1e-9);
    // Per decision, the stimulus itself is not moved.
    imp.per_decision = true;
    JitteredNrz(BitStream(7, random), count, spb, dt, imp).Fill(0, pieces.data(), total);
    for (long i = 0; i < total; ++i) {
      ASSERT_EQ(pieces[static_cast<std::size_t>(i)],
                bits[static_cast<std::size_t>(i / spb)] != 0 ? 0.5 : -0.5);
    }
  }
}

TEST(Impairments, ReceiverNoiseHasItsRms) {
  Impairments imp;
  imp.noise_rms = 3e-3;
  std::vector<double> wave(100000, 0.25);
  Add_Receiver_Noise(imp, 1000, wave.data(), static_cast<long>(wave.size()));
  double square = 0.0;
  for (const double w : wave) square += (w - 0.25) * (w - 0.25);
  EXPECT_NEAR(std::sqrt(square / static_cast<double>(wave.size())), 3e-3, 3e-3 * 0.02);
  // The same samples get the same noise.
  std::vector<double> again(10, 0.25);
  Add_Receiver_Noise(imp, 1005, again.data(), 10);
  for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i], wave[5 + i]);
}

}  // namespace
}  // namespace corvane::amisim
