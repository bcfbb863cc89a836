// Eye diagram of a received NRZ waveform, built while the waveform streams by.
//
// Bit n is sampled around sample n spb + centre; its window is the two unit
// intervals from n spb + centre - spb to n spb + centre + spb. For every bit
// from first_bit on whose window lies inside the waveform:
//   - per sample column c (0 .. 2 spb), the lowest sample of bits sent as
//     1 and the highest of bits sent as 0, so that the vertical opening at c is
//     open(c) = low_of_ones(c) - high_of_zeros(c)   [V];
//   - a density histogram: the waveform between neighbouring samples is drawn
//     by linear interpolation at `sub_columns` points per sample, each point
//     counted in a cell of rows x (2 spb sub_columns) over v_min .. v_max.
// The measured eye is taken at the best column of the central unit interval
// (c from spb / 2 to 3 spb / 2): its opening is the eye height, and the span
// of open columns around it (linear interpolation at both ends) the width.
#ifndef CORVANE_TOOLS_AMISIM_EYE_DIAGRAM_H
#define CORVANE_TOOLS_AMISIM_EYE_DIAGRAM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvane::amisim {

struct EyeSpec {
  int samples_per_bit = 32;
  long centre = 0;      // sampling instant of bit 0 [samples from the waveform's start], may be negative
  long first_bit = 0;   // bits before it are not counted
  int sub_columns = 4;  // histogram points per sample, >= 1
  int rows = 256;       // histogram rows, >= 2
  double v_min = -1.0;  // [V]
  double v_max = 1.0;   // [V], > v_min
  // When set: bit n's window is read shifted by sample_shift(n) samples (its
  // sampling instants move by -shift dt; between samples by linear
  // interpolation), |shift| < shift_reach.
  std::function<double(long)> sample_shift;
  long shift_reach = 0;
  // When set with sample_shift: called on each moved window (first: the
  // unmoved window's first sample) before it is counted, to add the noise at
  // the moved instants (interpolating noisy samples would average it away).
  std::function<void(long first, double* window, long count)> add_noise;
};

struct EyeOpening {
  double height = 0.0;       // [V]; negative when closed
  double width = 0.0;        // [samples]; 0 when closed
  double best_column = 0.0;  // column of the height [samples from the window start]
  long bits = 0;             // bits counted
};

class EyeDiagram {
 public:
  // bits: the transmitted bits (0 or 1), one per bit from bit 0.
  EyeDiagram(const EyeSpec& spec, const std::vector<std::uint8_t>& bits);

  // The next n samples of the waveform (samples are numbered from 0 in the
  // order they are added).
  void Add(const double* samples, std::size_t n);

  EyeOpening Measure() const;

  int columns() const { return 2 * spec_.samples_per_bit * spec_.sub_columns; }
  int rows() const { return spec_.rows; }
  const EyeSpec& spec() const { return spec_; }
  // Counts, row r (from v_min up) and column c at r * columns() + c.
  const std::vector<std::uint32_t>& counts() const { return counts_; }
  // Per sample column, 2 spb + 1 of them from the window start to its end
  // inclusive: the opening low_of_ones - high_of_zeros [V] (-inf
  // where a rail has no sample yet).
  std::vector<double> Opening() const;
  // Per sample column: decisions at threshold 0 that differ from the bit
  // sent (a 1 below 0 V, a 0 above it).
  const std::vector<std::uint64_t>& errors() const { return errors_; }

 private:
  void CountBit(const double* window, int bit);
  long reach() const { return spec_.sample_shift ? spec_.shift_reach + 1 : 0; }

  EyeSpec spec_;
  const std::vector<std::uint8_t>& bits_;
  std::vector<double> buffer_;  // waveform samples from buffer_start_ on
  long buffer_start_ = 0;
  long next_bit_;
  long counted_ = 0;
  std::vector<double> low_of_ones_;
  std::vector<double> high_of_zeros_;
  std::vector<std::uint64_t> errors_;
  std::vector<double> shifted_;  // a window read at moved instants
  std::vector<std::uint32_t> counts_;
};

}  // namespace corvane::amisim

#endif  // CORVANE_TOOLS_AMISIM_EYE_DIAGRAM_H
