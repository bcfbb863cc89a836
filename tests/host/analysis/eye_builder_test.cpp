#include "host/analysis/eye_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/stimulus/prbs.h"

namespace corvane::amisim {
namespace {

constexpr int kSpb = 8;
constexpr int kOrder = 9;

// A waveform of PRBS9 bits through a pulse spanning five bits, with a small
// ripple so that no two windows are alike.
struct Link {
  std::vector<std::uint8_t> bits;
  std::vector<double> wave;
  EyeSpec spec;

  explicit Link(long bit_count) {
    Prbs prbs(kOrder);
    for (long n = 0; n < bit_count; ++n) bits.push_back(static_cast<std::uint8_t>(prbs.Next()));
    std::vector<double> pulse(5 * kSpb);
    for (std::size_t k = 0; k < pulse.size(); ++k) {
      const double t = static_cast<double>(k) / kSpb;
      pulse[k] = t * std::exp(-1.5 * t);
    }
    wave.assign(bits.size() * kSpb, 0.0);
    for (std::size_t n = 0; n < bits.size(); ++n) {
      const double d = bits[n] != 0 ? 0.5 : -0.5;
      for (std::size_t k = 0; k < pulse.size() && n * kSpb + k < wave.size(); ++k)
        wave[n * kSpb + k] += d * pulse[k];
    }
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] += 1e-3 * std::sin(0.37 * static_cast<double>(i));
    spec.samples_per_bit = kSpb;
    spec.centre = 13;
    spec.first_bit = 7;
    spec.sub_columns = 3;
    spec.rows = 64;
    spec.v_max = 0.3;  // some of the waveform falls outside: those points are not counted
    spec.v_min = -0.3;
  }
};

// The eye counted on workers, from any cut of the waveform, is the one
// EyeDiagram's eye bit for bit: counts, rails, errors, bits counted; also
// with every window read at moved instants and noise added there.
TEST(EyeBuilder, EqualsOneDiagramForAnyWorkersAndCuts) {
  for (const bool moved : {false, true}) {
    for (const long bit_count : {3L, 40L, 5000L}) {
      Link link(bit_count);
      if (moved) {
        link.spec.sample_shift = [](long n) { return 1.7 * std::sin(0.9 * static_cast<double>(n)); };
        link.spec.shift_reach = 2;
        link.spec.add_noise = [](long first, double* w, long count) {
          for (long i = 0; i < count; ++i) w[i] += 1e-3 * std::cos(static_cast<double>(first + i));
        };
      }
      EyeDiagram reference(link.spec, link.bits);
      reference.Add(link.wave.data(), link.wave.size());
      if (moved && bit_count == 5000) {
        Link still(bit_count);
        EyeDiagram unmoved(still.spec, still.bits);
        unmoved.Add(still.wave.data(), still.wave.size());
        EXPECT_NE(unmoved.counts(), reference.counts());
      }
      for (const int workers : {0, 1, 3}) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{997}, link.wave.size()}) {
          EyeBuilder builder(link.spec, kOrder, bit_count, workers);
          for (std::size_t at = 0; at < link.wave.size(); at += piece)
            builder.Add(link.wave.data() + at, std::min(piece, link.wave.size() - at));
          const EyeDiagram& eye = builder.Finish();
          SCOPED_TRACE(::testing::Message() << bit_count << " bits, " << workers << " workers, pieces of "
                                            << piece << (moved ? ", moved windows" : ""));
          EXPECT_EQ(eye.counts(), reference.counts());
          EXPECT_EQ(eye.Opening(), reference.Opening());
          EXPECT_EQ(eye.errors(), reference.errors());
          EXPECT_EQ(eye.Measure().bits, reference.Measure().bits);
        }
      }
    }
  }
}

// Fewer bits than the waveform holds: only those are counted.
TEST(EyeBuilder, CountsNoBitBeyondTheBitsSent) {
  const Link link(3000);
  const std::vector<std::uint8_t> first(link.bits.begin(), link.bits.begin() + 1200);
  EyeDiagram reference(link.spec, first);
  reference.Add(link.wave.data(), link.wave.size());
  EyeBuilder builder(link.spec, kOrder, 1200, 2);
  builder.Add(link.wave.data(), link.wave.size());
  const EyeDiagram& eye = builder.Finish();
  EXPECT_EQ(eye.Measure().bits, reference.Measure().bits);
  EXPECT_EQ(eye.counts(), reference.counts());
}

}  // namespace
}  // namespace corvane::amisim
