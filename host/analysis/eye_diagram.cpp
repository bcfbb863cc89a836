#include "host/analysis/eye_diagram.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "host/analysis/pulse.h"
#include "host/stimulus/impairments.h"

namespace corvane::amisim {

long Window_Margin(const EyeSpec& spec) { return spec.sample_shift ? spec.shift_reach + 1 : 0; }

long EyeDiagram::First_Countable_Bit(const EyeSpec& spec) {
  // The first window (and its margin) must not start before the waveform does.
  const long spb = spec.samples_per_bit;
  long bit = spec.first_bit;
  while (bit * spb + spec.centre - spb - Window_Margin(spec) < 0) ++bit;
  return bit;
}

EyeDiagram::EyeDiagram(const EyeSpec& spec, const std::vector<std::uint8_t>& bits) : EyeDiagram(spec) {
  bits_ = &bits;
}

EyeDiagram::EyeDiagram(const EyeSpec& spec) : spec_(spec), next_bit_(First_Countable_Bit(spec)) {
  const long spb = spec_.samples_per_bit;
  const std::size_t cols = static_cast<std::size_t>(2 * spb + 1);
  low_.assign(static_cast<std::size_t>(spec_.levels),
              std::vector<double>(cols, std::numeric_limits<double>::infinity()));
  high_.assign(static_cast<std::size_t>(spec_.levels),
               std::vector<double>(cols, -std::numeric_limits<double>::infinity()));
  errors_.assign(cols, 0);
  bit_errors_.assign(cols, 0);
  counts_.assign(static_cast<std::size_t>(columns()) * static_cast<std::size_t>(spec_.rows), 0);
}

void EyeDiagram::Add(const double* samples, std::size_t n) {
  buffer_.insert(buffer_.end(), samples, samples + n);
  const long spb = spec_.samples_per_bit;
  const long total = buffer_start_ + static_cast<long>(buffer_.size());
  const long bit_count = bits_ != nullptr ? static_cast<long>(bits_->size()) : 0;
  // A window needs 2 spb + 1 samples (the last one for interpolation), and
  // its margin on either side.
  const long margin = Window_Margin(spec_);
  while (next_bit_ < bit_count) {
    const long start = next_bit_ * spb + spec_.centre - spb;
    if (start + 2 * spb + margin >= total) break;
    const double* window = buffer_.data() + (start - buffer_start_);
    const int bit = (*bits_)[static_cast<std::size_t>(next_bit_)];
    if (spec_.sample_shift) {
      Count_Moved_Window(window, bit, next_bit_, start);
    } else {
      Count_Window(window, bit);
    }
    ++next_bit_;
  }
  // Drop what no later window reaches.
  const long keep_from = std::max(buffer_start_, next_bit_ * spb + spec_.centre - spb - margin);
  const long drop = std::min<long>(keep_from - buffer_start_, static_cast<long>(buffer_.size()));
  if (drop > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + drop);
    buffer_start_ += drop;
  }
}

void EyeDiagram::Merge(const EyeDiagram& other) {
  for (std::size_t l = 0; l < low_.size(); ++l) {
    for (std::size_t c = 0; c < low_[l].size(); ++c) {
      low_[l][c] = std::min(low_[l][c], other.low_[l][c]);
      high_[l][c] = std::max(high_[l][c], other.high_[l][c]);
    }
  }
  for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
  for (std::size_t c = 0; c < errors_.size(); ++c) {
    errors_[c] += other.errors_[c];
    bit_errors_[c] += other.bit_errors_[c];
  }
  counted_ += other.counted_;
}

void EyeDiagram::Count_Window(const double* window, int bit) {
  Count_Rails(window, bit);
  // Histogram of both halves straight into the two-UI counts.
  Count_Points(window, 2 * spec_.samples_per_bit, counts_.data(), static_cast<std::size_t>(columns()));
}

void EyeDiagram::Count_Rails(const double* window, int bit) {
  const int spb = spec_.samples_per_bit;
  // Rails of the opening: one update per sample column.
  std::vector<double>& low = low_[static_cast<std::size_t>(bit)];
  std::vector<double>& high = high_[static_cast<std::size_t>(bit)];
  if (spec_.levels == 2) {
    for (int c = 0; c <= 2 * spb; ++c) {
      const std::size_t i = static_cast<std::size_t>(c);
      low[i] = std::min(low[i], window[c]);
      high[i] = std::max(high[i], window[c]);
      if (bit != 0 ? window[c] < spec_.thresholds[0] : window[c] > spec_.thresholds[0]) {
        ++errors_[i];
        ++bit_errors_[i];
      }
    }
  } else {
    const int sent_bits = Pam4_Bits(bit);
    for (int c = 0; c <= 2 * spb; ++c) {
      const std::size_t i = static_cast<std::size_t>(c);
      low[i] = std::min(low[i], window[c]);
      high[i] = std::max(high[i], window[c]);
      int decided = 0;
      for (const double t : spec_.thresholds) decided += window[c] > t ? 1 : 0;
      if (decided != bit) {
        ++errors_[i];
        bit_errors_[i] +=
            static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(Pam4_Bits(decided) ^ sent_bits)));
      }
    }
  }
  ++counted_;
}

void EyeDiagram::Count_Moved_Window(const double* window, int bit, long bit_index, long first_sample) {
  const long spb = spec_.samples_per_bit;
  // y at i - e: (1 - f) y[i - k] + f y[i - k - 1], e = k + f.
  const double e = spec_.sample_shift(bit_index);
  const double kf = std::floor(e);
  const long k = static_cast<long>(kf);
  const double f = e - kf;
  std::vector<double> moved(static_cast<std::size_t>(2 * spb + 1));
  for (long c = 0; c <= 2 * spb; ++c) {
    moved[static_cast<std::size_t>(c)] = (1.0 - f) * window[c - k] + f * window[c - k - 1];
  }
  if (spec_.add_noise) spec_.add_noise(first_sample, moved.data(), 2 * spb + 1);
  Count_Window(moved.data(), bit);
}

void EyeDiagram::Count_Half(const double* half_window, std::vector<std::uint32_t>& into) const {
  const std::size_t half = static_cast<std::size_t>(half_columns());
  into.resize(half * static_cast<std::size_t>(spec_.rows), 0);
  Count_Points(half_window, spec_.samples_per_bit, into.data(), half);
}

void EyeDiagram::Count_Points(const double* window, int samples, std::uint32_t* counts,
                              std::size_t cols) const {
  const int sub = spec_.sub_columns;
  const double scale = spec_.rows / (spec_.v_max - spec_.v_min);
  const double rows = spec_.rows;
  // The row of y is floor((y - v_min) scale); the scaled value is formed once
  // per sample and interpolated linearly between samples.
  for (int c = 0; c < samples; ++c) {
    const double r0 = (window[c] - spec_.v_min) * scale;
    const double step = ((window[c + 1] - spec_.v_min) * scale - r0) / sub;
    std::size_t col = static_cast<std::size_t>(c * sub);
    for (int s = 0; s < sub; ++s, ++col) {
      const double r = r0 + step * s;
      if (!(r >= 0.0 && r < rows)) continue;  // outside v_min .. v_max (and NaN)
      ++counts[static_cast<std::size_t>(r) * cols + col];
    }
  }
}

void EyeDiagram::Add_Halves(const std::vector<std::uint32_t>& shared,
                            const std::vector<std::uint32_t>& left_only,
                            const std::vector<std::uint32_t>& right_only) {
  const std::size_t half = static_cast<std::size_t>(half_columns());
  const std::size_t cols = static_cast<std::size_t>(columns());
  auto at = [](const std::vector<std::uint32_t>& v, std::size_t i) { return i < v.size() ? v[i] : 0u; };
  for (std::size_t row = 0; row < static_cast<std::size_t>(spec_.rows); ++row) {
    for (std::size_t c = 0; c < half; ++c) {
      const std::size_t i = row * half + c;
      counts_[row * cols + c] += at(shared, i) + at(left_only, i);
      counts_[row * cols + half + c] += at(shared, i) + at(right_only, i);
    }
  }
}

std::vector<double> EyeDiagram::Opening() const {
  std::vector<double> open(low_[0].size(), std::numeric_limits<double>::infinity());
  for (std::size_t e = 0; e + 1 < low_.size(); ++e) {
    for (std::size_t c = 0; c < open.size(); ++c) {
      const double o = (std::isinf(low_[e + 1][c]) || std::isinf(high_[e][c]))
                           ? -std::numeric_limits<double>::infinity()
                           : low_[e + 1][c] - high_[e][c];
      open[c] = std::min(open[c], o);
    }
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
