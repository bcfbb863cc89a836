#include "host/analysis/eye_diagram.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/analysis/pulse.h"

namespace corvane::amisim {

EyeDiagram::EyeDiagram(const EyeSpec& spec, const std::vector<std::uint8_t>& bits)
    : spec_(spec), bits_(bits), next_bit_(spec.first_bit) {
  // The first window must not start before the waveform does.
  const long spb = spec_.samples_per_bit;
  while (next_bit_ * spb + spec_.centre - spb - reach() < 0) ++next_bit_;
  const std::size_t cols = static_cast<std::size_t>(2 * spb + 1);
  low_of_ones_.assign(cols, std::numeric_limits<double>::infinity());
  high_of_zeros_.assign(cols, -std::numeric_limits<double>::infinity());
  errors_.assign(cols, 0);
  counts_.assign(static_cast<std::size_t>(columns()) * static_cast<std::size_t>(spec_.rows), 0);
}

void EyeDiagram::Add(const double* samples, std::size_t n) {
  buffer_.insert(buffer_.end(), samples, samples + n);
  const long spb = spec_.samples_per_bit;
  const long total = buffer_start_ + static_cast<long>(buffer_.size());
  const long bit_count = static_cast<long>(bits_.size());
  // A window needs 2 spb + 1 samples (the last one for interpolation).
  const long r = reach();
  while (next_bit_ < bit_count) {
    const long start = next_bit_ * spb + spec_.centre - spb;
    if (start + 2 * spb + r >= total) break;
    const double* window = buffer_.data() + (start - buffer_start_);
    if (spec_.sample_shift) {
      // y at i - e: (1 - f) y[i - k] + f y[i - k - 1], e = k + f.
      const double e = spec_.sample_shift(next_bit_);
      const double kf = std::floor(e);
      const long k = static_cast<long>(kf);
      const double f = e - kf;
      shifted_.resize(static_cast<std::size_t>(2 * spb + 1));
      for (long c = 0; c <= 2 * spb; ++c) {
        shifted_[static_cast<std::size_t>(c)] = (1.0 - f) * window[c - k] + f * window[c - k - 1];
      }
      if (spec_.add_noise) spec_.add_noise(start, shifted_.data(), 2 * spb + 1);
      window = shifted_.data();
    }
    CountBit(window, bits_[static_cast<std::size_t>(next_bit_)]);
    ++next_bit_;
  }
  // Drop what no later window reaches.
  const long keep_from = std::max(buffer_start_, next_bit_ * spb + spec_.centre - spb - r);
  const long drop = std::min<long>(keep_from - buffer_start_, static_cast<long>(buffer_.size()));
  if (drop > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + drop);
    buffer_start_ += drop;
  }
}

void EyeDiagram::CountBit(const double* window, int bit) {
  const int spb = spec_.samples_per_bit;
  const int sub = spec_.sub_columns;
  const std::size_t cols = static_cast<std::size_t>(columns());
  const double scale = spec_.rows / (spec_.v_max - spec_.v_min);
  const double rows = spec_.rows;
  // Rails of the opening: one update per sample column.
  std::vector<double>& rail = bit != 0 ? low_of_ones_ : high_of_zeros_;
  for (int c = 0; c <= 2 * spb; ++c) {
    double& r = rail[static_cast<std::size_t>(c)];
    r = bit != 0 ? std::min(r, window[c]) : std::max(r, window[c]);
    if (bit != 0 ? window[c] < 0.0 : window[c] > 0.0) ++errors_[static_cast<std::size_t>(c)];
  }
  // Histogram: the row of y is floor((y - v_min) scale); the scaled value is
  // formed once per sample and interpolated linearly between samples.
  std::uint32_t* counts = counts_.data();
  for (int c = 0; c < 2 * spb; ++c) {
    const double r0 = (window[c] - spec_.v_min) * scale;
    const double step = ((window[c + 1] - spec_.v_min) * scale - r0) / sub;
    std::size_t col = static_cast<std::size_t>(c * sub);
    for (int s = 0; s < sub; ++s, ++col) {
      const double r = r0 + step * s;
      if (!(r >= 0.0 && r < rows)) continue;  // outside v_min .. v_max (and NaN)
      ++counts[static_cast<std::size_t>(r) * cols + col];
    }
  }
  ++counted_;
}

std::vector<double> EyeDiagram::Opening() const {
  std::vector<double> open(low_of_ones_.size());
  for (std::size_t c = 0; c < open.size(); ++c) {
    open[c] = (std::isinf(low_of_ones_[c]) || std::isinf(high_of_zeros_[c]))
                  ? -std::numeric_limits<double>::infinity()
                  : low_of_ones_[c] - high_of_zeros_[c];
  }
  return open;
}

EyeOpening EyeDiagram::Measure() const {
  EyeOpening eye;
  eye.bits = counted_;
  const int spb = spec_.samples_per_bit;
  const std::vector<double> open = Opening();
  int best = spb;
  for (int c = spb / 2; c < spb + spb / 2; ++c) {
    if (open[static_cast<std::size_t>(c)] > open[static_cast<std::size_t>(best)]) best = c;
  }
  eye.best_column = best;
  eye.height = open[static_cast<std::size_t>(best)];
  eye.width = Open_Span(open, best);
  return eye;
}

}  // namespace corvane::amisim
