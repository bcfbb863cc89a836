// Eye diagram of a received NRZ or PAM4 waveform, built while the waveform
// streams by.
//
// Symbol n ("bit" below; 0 .. levels - 1, lowest level first) is sampled
// around sample n spb + centre; its window is the two unit intervals from
// n spb + centre - spb to n spb + centre + spb. For every bit from first_bit
// on whose window lies inside the waveform:
//   - per sample column c (0 .. 2 spb) and symbol, the lowest and the highest
//     sample of the bits sent as it, so that the vertical opening of eye e
//     (between symbols e and e + 1) at c is low(e + 1, c) - high(e, c) [V],
//     and the opening at c that of the worst eye (NRZ: the lowest sample of
//     ones less the highest of zeros);
//   - per sample column, the decisions of the slicers (the symbol is the
//     count of thresholds below the sample) that differ from the symbol sent,
//     and the bits they get wrong (PAM4: the Gray code's two bits, Pam4_Bits);
//   - a density histogram: the waveform between neighbouring samples is drawn
//     by linear interpolation at `sub_columns` points per sample, each point
//     counted in a cell of rows x (2 spb sub_columns) over v_min .. v_max.
// The measured eye is taken at the best column of the central unit interval
// (c from spb / 2 to 3 spb / 2): its opening is the eye height, and the span
// of open columns around it (linear interpolation at both ends) the width.
#ifndef CORVANE_HOST_ANALYSIS_EYE_DIAGRAM_H
#define CORVANE_HOST_ANALYSIS_EYE_DIAGRAM_H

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
  int levels = 2;       // 2 NRZ, 4 PAM4
  std::vector<double> thresholds{0.0};  // the slicers [V], ascending, levels - 1 of them
  // When set: bit n's window is read moved by sample_shift(n) samples (its
  // sampling instants move by -shift dt; between samples by linear
  // interpolation), |shift| < shift_reach, and add_noise (when set) then
  // adds the noise at the moved instants (window: 2 spb + 1 values; first:
  // the sample where the unmoved window starts). Both are called from the
  // counting threads and must not share state.
  std::function<double(long)> sample_shift;
  long shift_reach = 0;
  std::function<void(long first, double* window, long count)> add_noise;
};

// Samples a window needs beyond its 2 spb + 1 on either side: shift_reach + 1
// with a sample_shift, else 0.
long Window_Margin(const EyeSpec& spec);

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
  // An accumulator without bits or waveform of its own: windows come through
  // Count_Window, other diagrams through Merge.
  explicit EyeDiagram(const EyeSpec& spec);

  // The next n samples of the waveform (samples are numbered from 0 in the
  // order they are added).
  void Add(const double* samples, std::size_t n);

  EyeOpening Measure() const;

  // Counts one bit's window (2 spb + 1 samples from the window start) sent
  // as bit (0 or 1): the rails and the histogram, as Add does for each bit.
  void Count_Window(const double* window, int bit);

  // The same in two parts. The histogram does not depend on the bit, and the
  // right half of bit n's window is the left half of bit n + 1's (the same
  // samples, interpolated the same way), so a run of consecutive bits counts
  // each half window once:
  //   Count_Rails: the rails of one window (2 spb + 1 samples), and the bit;
  //   Count_Half: the histogram points of one half window (spb + 1 samples
  //   from its start) into a one-UI histogram, `half_columns()` wide;
  //   Add_Halves: histogram columns [0, half) += shared + left_only and
  //   [half, 2 half) += shared + right_only.
  // For bits b0 .. b1 - 1, the half windows of b0 + 1 .. b1 - 1 go to shared,
  // b0's left half to left_only and b1 - 1's right half to right_only.
  void Count_Rails(const double* window, int bit);
  // Bit bit_index's window moved by sample_shift (and noise added), rails and
  // histogram: window points at its unmoved start, Window_Margin samples
  // readable on either side; first_sample is that start's sample number.
  void Count_Moved_Window(const double* window, int bit, long bit_index, long first_sample);
  void Count_Half(const double* half_window, std::vector<std::uint32_t>& into) const;
  void Add_Halves(const std::vector<std::uint32_t>& shared, const std::vector<std::uint32_t>& left_only,
                  const std::vector<std::uint32_t>& right_only);
  int half_columns() const { return spec_.samples_per_bit * spec_.sub_columns; }
  // Adds another diagram of the same spec: counts summed, rails combined,
  // bits counted summed. Diagrams over disjoint sets of bits merged in any
  // order equal the one diagram over all of them, bit for bit.
  void Merge(const EyeDiagram& other);
  // The first bit whose window starts at or after sample 0 and at or after
  // first_bit: where Add begins counting.
  static long First_Countable_Bit(const EyeSpec& spec);

  int columns() const { return 2 * spec_.samples_per_bit * spec_.sub_columns; }
  int rows() const { return spec_.rows; }
  const EyeSpec& spec() const { return spec_; }
  // Counts, row r (from v_min up) and column c at r * columns() + c.
  const std::vector<std::uint32_t>& counts() const { return counts_; }
  // Per sample column, 2 spb + 1 of them from the window start to its end
  // inclusive: the opening low_of_ones - high_of_zeros [V] (-inf
  // where a rail has no sample yet).
  std::vector<double> Opening() const;
  // Per sample column: decisions that differ from the symbol sent (NRZ: a 1
  // below 0 V, a 0 above it), and the bits they get wrong (NRZ: the same).
  const std::vector<std::uint64_t>& errors() const { return errors_; }
  const std::vector<std::uint64_t>& bit_errors() const { return bit_errors_; }

 private:
  // Histogram points of `samples` sample intervals from window on, column c
  // of the counts at c sub + s, rows cols wide.
  void Count_Points(const double* window, int samples, std::uint32_t* counts, std::size_t cols) const;

  EyeSpec spec_;
  const std::vector<std::uint8_t>* bits_ = nullptr;
  std::vector<double> buffer_;  // waveform samples from buffer_start_ on
  long buffer_start_ = 0;
  long next_bit_;
  long counted_ = 0;
  std::vector<std::vector<double>> low_;   // per symbol, per sample column
  std::vector<std::vector<double>> high_;  // per symbol, per sample column
  std::vector<std::uint64_t> errors_;
  std::vector<std::uint64_t> bit_errors_;
  std::vector<std::uint32_t> counts_;
};

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_ANALYSIS_EYE_DIAGRAM_H
