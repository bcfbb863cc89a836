// Helpers of the receiver tests: an instance held for the scope of a test,
// and a synthetic channel whose pulse response is a staircase of known
// cursors, so that the cursors at any sampling phase inside a unit interval
// are known exactly.
#ifndef CORVANE_TESTS_RX_RX_TEST_UTIL_H
#define CORVANE_TESTS_RX_RX_TEST_UTIL_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "rx/rx_model.h"

namespace corvane::rx_testing {

// One receiver instance, from Init_RxModel to Free_RxModel.
class RxInstance {
 public:
  RxInstance(const std::string& params, std::vector<double>& impulse, double sample_interval, double bit_time)
      : model_(New_RxModel()) {
    ok_ = Init_RxModel(model_, impulse.data(), static_cast<long>(impulse.size()), 0, sample_interval,
                       bit_time, params.empty() ? nullptr : params.c_str());
  }
  ~RxInstance() { Free_RxModel(model_); }
  RxInstance(const RxInstance&) = delete;
  RxInstance& operator=(const RxInstance&) = delete;

  RxModel* model() const { return model_; }
  int ok() const { return ok_; }
  std::string params_out() const { return model_->params_out != nullptr ? model_->params_out : ""; }

  // GetWave in place; appends the clock times written (before the -1).
  int Get_Wave(double* wave, long n, std::vector<double>* clocks, std::string* out = nullptr) {
    std::vector<double> times(static_cast<std::size_t>(Rx_Clock_Capacity(model_, n) + 1), -2.0);
    char* text = nullptr;
    const int r = GetWave_RxModel(model_, wave, n, times.data(), &text);
    for (double t : times) {
      if (t == -1.0) break;
      if (clocks != nullptr) clocks->push_back(t);
    }
    if (out != nullptr) *out = text != nullptr ? text : "";
    return r;
  }

  // The DFE taps as applied now [V].
  std::vector<double> Applied_Taps() const {
    std::vector<double> taps;
    const DfeFilter& d = model_->dfe;
    for (int k = 0; k < d.num_taps; ++k)
      taps.push_back(d.tap_resolution * std::floor(d.taps[k] / d.tap_resolution));
    return taps;
  }
  // The taps the statistical flow reported (DFE_TAP1 ..).
  std::vector<double> Statistical_Taps(int count) const {
    std::vector<double> taps;
    for (int k = 0; k < count; ++k) taps.push_back(model_->root.params[RX_DFE_TAP1 + k].value.real);
    return taps;
  }

 private:
  RxModel* model_;
  int ok_ = 0;
};

// A staircase channel: cursors c[0] (main), c[1], ... each held for one unit
// interval from `delay` samples on. Its impulse response is c[m] / dt at
// sample m spb + delay [V/s]; its pulse response is c[m] on samples
// m spb + delay .. m spb + delay + spb - 1. With smooth > 0 every impulse is
// spread over `smooth` samples by a Hann window of unit sum starting at its
// sample, so each step of the staircase takes `smooth` samples and the
// pulse's plateaus are spb - smooth samples long.
inline std::vector<double> Staircase_Impulse(const std::vector<double>& cursors, int spb, int delay, int rows,
                                             double dt, int smooth = 0) {
  std::vector<double> window(1, 1.0);
  if (smooth > 1) {
    window.assign(static_cast<std::size_t>(smooth), 0.0);
    double sum = 0.0;
    for (int j = 0; j < smooth; ++j) {
      window[static_cast<std::size_t>(j)] =
          0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * (j + 0.5) / smooth);
      sum += window[static_cast<std::size_t>(j)];
    }
    for (double& w : window) w /= sum;
  }
  std::vector<double> h(static_cast<std::size_t>(rows), 0.0);
  for (std::size_t m = 0; m < cursors.size(); ++m) {
    for (std::size_t j = 0; j < window.size(); ++j) {
      const std::size_t at = m * static_cast<std::size_t>(spb) + static_cast<std::size_t>(delay) + j;
      if (at < h.size()) h[at] += cursors[m] / dt * window[j];
    }
  }
  return h;
}

// PRBS-15 bits (x^15 + x^14 + 1, seeded with ones).
inline std::vector<std::uint8_t> Prbs15(long count) {
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(count));
  std::uint32_t state = 0x7FFFu;
  for (std::uint8_t& b : bits) {
    const std::uint32_t bit = ((state >> 14) ^ (state >> 13)) & 1u;
    state = ((state << 1) | bit) & 0x7FFFu;
    b = static_cast<std::uint8_t>(bit);
  }
  return bits;
}

// The staircase channel's output for bits sent at +-0.5, `ratio` samples per
// bit (not necessarily whole): sample i at time i holds
// sum_m c[m] a_(n - m), n = floor((i - delay) / ratio).
inline std::vector<double> Staircase_Wave(const std::vector<double>& cursors,
                                          const std::vector<std::uint8_t>& bits, double ratio, double delay) {
  const long total = static_cast<long>(static_cast<double>(bits.size()) * ratio);
  std::vector<double> y(static_cast<std::size_t>(total), 0.0);
  for (long i = 0; i < total; ++i) {
    const long n = static_cast<long>(std::floor((static_cast<double>(i) - delay) / ratio));
    double sum = 0.0;
    for (std::size_t m = 0; m < cursors.size(); ++m) {
      const long b = n - static_cast<long>(m);
      if (b >= 0 && b < static_cast<long>(bits.size()))
        sum += cursors[m] * (bits[static_cast<std::size_t>(b)] ? 0.5 : -0.5);
    }
    y[static_cast<std::size_t>(i)] = sum;
  }
  return y;
}

}  // namespace corvane::rx_testing

#endif  // CORVANE_TESTS_RX_RX_TEST_UTIL_H
