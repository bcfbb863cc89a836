#include "host/analysis/eye_diagram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "host/analysis/pulse.h"
#include "host/stimulus/prbs.h"

namespace corvane::amisim {
namespace {

constexpr int kSpb = 8;

// A link whose pulse response spans six bits: y[i] = sum_n d_n p[i - n spb]
// with d_n = +-0.5, summed directly.
class EyeLink : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<double> h(40, 0.0);  // discrete impulse response (V per sample, dt = 1)
    for (int k = 0; k < 40; ++k) h[static_cast<std::size_t>(k)] = k * std::exp(-k / 5.0) / 20.0;
    pulse = Pulse_From_Impulse(h, 1.0, kSpb);
    Prbs prbs(7);
    for (int n = 0; n < 3000; ++n) bits.push_back(static_cast<std::uint8_t>(prbs.Next()));
    wave.assign(bits.size() * kSpb, 0.0);
    for (std::size_t n = 0; n < bits.size(); ++n) {
      const double d = bits[n] != 0 ? 0.5 : -0.5;
      for (std::size_t k = 0; k < pulse.size() && n * kSpb + k < wave.size(); ++k)
        wave[n * kSpb + k] += d * pulse[k];
    }
    stat = Analyse_Pulse(pulse, kSpb);
    spec.samples_per_bit = kSpb;
    spec.centre = stat.main_index + std::lround(stat.best_offset);
    spec.first_bit = 10;  // past the pulse's reach from before bit 0
    spec.v_max = 0.6 * (stat.main_cursor + stat.pre_isi + stat.post_isi);
    spec.v_min = -spec.v_max;
  }

  EyeDiagram Feed(const std::vector<std::size_t>& pieces) {
    EyeDiagram eye(spec, bits);
    std::size_t at = 0;
    for (std::size_t p = 0; at < wave.size(); ++p) {
      const std::size_t n = std::min(pieces[p % pieces.size()], wave.size() - at);
      eye.Add(wave.data() + at, n);
      at += n;
    }
    return eye;
  }

  std::vector<double> pulse;
  std::vector<std::uint8_t> bits;
  std::vector<double> wave;
  PulseMetrics stat;
  EyeSpec spec;
};

TEST_F(EyeLink, MeasuredEyeEqualsPeakDistortionWhenEveryPatternIsSent) {
  // PRBS7 holds every 7-bit pattern, and the pulse reaches over 6 bits, so the
  // worst case is sent and the measured eye is the peak-distortion eye.
  ASSERT_LE(pulse.size(), 7u * kSpb);
  ASSERT_GT(stat.eye_height, 0.0);
  const EyeOpening eye = Feed({wave.size()}).Measure();
  EXPECT_NEAR(eye.height, stat.eye_height, 1e-12);
  EXPECT_NEAR(eye.width, stat.eye_width, 1e-9);
  EXPECT_EQ(eye.best_column, kSpb);  // centred on the statistical best phase
  // Bits whose two-UI window lies inside the waveform, from first_bit on.
  const long last = (static_cast<long>(wave.size()) - 1 - 2 * kSpb - spec.centre + kSpb) / kSpb;
  EXPECT_EQ(eye.bits, last - spec.first_bit + 1);
}

TEST_F(EyeLink, ResultDoesNotDependOnHowTheWaveformIsCut) {
  const EyeDiagram whole = Feed({wave.size()});
  for (const std::vector<std::size_t>& pieces :
       {std::vector<std::size_t>{1}, std::vector<std::size_t>{3, 100, 7}}) {
    const EyeDiagram cut = Feed(pieces);
    EXPECT_EQ(cut.counts(), whole.counts());
    EXPECT_EQ(cut.Opening(), whole.Opening());
    EXPECT_EQ(cut.Measure().bits, whole.Measure().bits);
  }
}

TEST_F(EyeLink, HistogramCountsEveryInterpolatedPointInTheRightCell) {
  const EyeDiagram eye = Feed({wave.size()});
  const long bits_counted = eye.Measure().bits;
  const std::vector<std::uint32_t>& counts = eye.counts();
  const std::uint64_t total = std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
  // The voltage range holds the whole waveform, so no point falls outside.
  EXPECT_EQ(total, static_cast<std::uint64_t>(bits_counted) * static_cast<std::uint64_t>(eye.columns()));
  // Every column holds one point per bit.
  for (int c = 0; c < eye.columns(); ++c) {
    std::uint64_t column = 0;
    for (int r = 0; r < eye.rows(); ++r) column += counts[static_cast<std::size_t>(r * eye.columns() + c)];
    ASSERT_EQ(column, static_cast<std::uint64_t>(bits_counted)) << c;
  }
  // The first bit's sample at the window start lands in the row of its value.
  const long start = spec.first_bit * kSpb + spec.centre - kSpb;
  const double y = wave[static_cast<std::size_t>(start)];
  const int row = static_cast<int>(std::floor((y - spec.v_min) / (spec.v_max - spec.v_min) * spec.rows));
  EXPECT_GE(counts[static_cast<std::size_t>(row * eye.columns())], 1u);
}

TEST(EyeDiagram, ClosedEyeHasNegativeHeightAndNoWidth) {
  // Bits 1, 0 alternating with the waveform pinned at 0.1 for ones and 0.2 for
  // zeros: the rails cross.
  std::vector<std::uint8_t> bits;
  std::vector<double> wave;
  for (int n = 0; n < 100; ++n) {
    bits.push_back(static_cast<std::uint8_t>(n % 2));
    wave.insert(wave.end(), kSpb, n % 2 != 0 ? 0.1 : 0.2);
  }
  EyeSpec spec;
  spec.samples_per_bit = kSpb;
  spec.centre = kSpb / 2;
  spec.first_bit = 1;
  EyeDiagram eye(spec, bits);
  eye.Add(wave.data(), wave.size());
  const EyeOpening o = eye.Measure();
  EXPECT_NEAR(o.height, -0.1, 1e-15);
  EXPECT_EQ(o.width, 0.0);
}

}  // namespace
}  // namespace corvane::amisim

namespace corvane::amisim {
namespace {

// PAM4 decisions: symbol levels held over each UI, some moved past a slicer.
// At the centre column each symbol's window sees its own level: decided by
// the count of thresholds below it; Gray code: 1 decided as 0 costs one bit
// (01 -> 00), 3 decided as 1 two (10 -> 01). The opening is the worst eye's.
TEST(EyeDiagramPam4, SlicersCountSymbolAndGrayBitErrorsAndTheWorstEyeOpens) {
  constexpr int spb = 4;
  struct Sent {
    std::uint8_t symbol;
    double value;  // [V] at the receiver
  };
  const std::vector<Sent> sent = {{0, -0.5}, {1, -0.15}, {2, 0.2},   {3, 0.48},  {1, -0.4},
                                  {3, -0.2}, {2, 0.1},   {0, -0.45}, {1, -0.17}, {2, 0.16}};
  std::vector<std::uint8_t> symbols;
  std::vector<double> wave;
  for (const Sent& s : sent) {
    symbols.push_back(s.symbol);
    wave.insert(wave.end(), spb, s.value);
  }
  EyeSpec spec;
  spec.samples_per_bit = spb;
  spec.centre = spb / 2;
  spec.first_bit = 1;
  spec.levels = 4;
  spec.thresholds = {-1.0 / 3.0, 0.0, 1.0 / 3.0};
  EyeDiagram eye(spec, symbols);
  eye.Add(wave.data(), wave.size());
  // Bits 1 .. 8 have their whole window in the waveform; among them symbol
  // 1 at -0.4 (one bit wrong) and 3 at -0.2 (two bits).
  ASSERT_EQ(eye.Measure().bits, 8);
  EXPECT_EQ(eye.errors()[spb], 2u);
  EXPECT_EQ(eye.bit_errors()[spb], 3u);
  // Eyes at the centre: low(1) - high(0) = -0.4 + 0.45, low(2) - high(1) =
  // 0.1 + 0.15, and symbol 3 at -0.2 closes the top one: -0.2 - 0.2.
  EXPECT_DOUBLE_EQ(eye.Opening()[spb], -0.2 - 0.2);
}

}  // namespace
}  // namespace corvane::amisim
