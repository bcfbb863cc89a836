#include "host/channels/overlap_add.h"

#include <algorithm>
#include <new>

namespace corvane::amisim {

OverlapAdd::OverlapAdd(const std::vector<double>& kernel, Sink sink)
    : kernel_length_(std::max<std::size_t>(kernel.size(), 1)), sink_(std::move(sink)) {
  fft_length_ = 1024;
  while (fft_length_ < 4 * kernel_length_) fft_length_ *= 2;
  segment_ = fft_length_ - kernel_length_ + 1;
  const std::size_t bins = fft_length_ / 2 + 1;
  time_ = fftw_alloc_real(fft_length_);
  freq_ = fftw_alloc_complex(bins);
  kernel_freq_ = fftw_alloc_complex(bins);
  if (time_ == nullptr || freq_ == nullptr || kernel_freq_ == nullptr) {
    fftw_free(time_);
    fftw_free(freq_);
    fftw_free(kernel_freq_);
    throw std::bad_alloc();
  }
  const int n = static_cast<int>(fft_length_);
  forward_ = fftw_plan_dft_r2c_1d(n, time_, freq_, FFTW_ESTIMATE);
  backward_ = fftw_plan_dft_c2r_1d(n, freq_, time_, FFTW_ESTIMATE);

  // Kernel spectrum, with the 1/N of the inverse transform folded in.
  std::fill(time_, time_ + fft_length_, 0.0);
  std::copy(kernel.begin(), kernel.end(), time_);
  fftw_execute(forward_);
  const double scale = 1.0 / static_cast<double>(fft_length_);
  for (std::size_t k = 0; k < bins; ++k) {
    kernel_freq_[k][0] = freq_[k][0] * scale;
    kernel_freq_[k][1] = freq_[k][1] * scale;
  }
  std::fill(time_, time_ + fft_length_, 0.0);
  tail_.assign(kernel_length_ - 1, 0.0);
}

OverlapAdd::~OverlapAdd() {
  fftw_destroy_plan(forward_);
  fftw_destroy_plan(backward_);
  fftw_free(time_);
  fftw_free(freq_);
  fftw_free(kernel_freq_);
}

void OverlapAdd::Push(const double* x, std::size_t n) {
  while (n > 0) {
    const std::size_t take = std::min(n, segment_ - filled_);
    std::copy(x, x + take, time_ + filled_);
    filled_ += take;
    x += take;
    n -= take;
    if (filled_ == segment_) ProcessSegment();
  }
}

void OverlapAdd::Flush() {
  if (filled_ > 0) ProcessSegment();
}

void OverlapAdd::ProcessSegment() {
  const std::size_t count = filled_;
  std::fill(time_ + count, time_ + fft_length_, 0.0);
  fftw_execute(forward_);
  const std::size_t bins = fft_length_ / 2 + 1;
  for (std::size_t k = 0; k < bins; ++k) {
    const double re = freq_[k][0] * kernel_freq_[k][0] - freq_[k][1] * kernel_freq_[k][1];
    const double im = freq_[k][0] * kernel_freq_[k][1] + freq_[k][1] * kernel_freq_[k][0];
    freq_[k][0] = re;
    freq_[k][1] = im;
  }
  fftw_execute(backward_);
  // time_ now holds the segment's full response, count + L - 1 samples.
  for (std::size_t i = 0; i < tail_.size(); ++i) time_[i] += tail_[i];
  sink_(time_, count);
  // Carry what reaches past this segment; a short (last) segment leaves a
  // tail that starts right after its own end.
  for (std::size_t i = 0; i < tail_.size(); ++i) {
    const std::size_t from = count + i;
    tail_[i] = from < fft_length_ ? time_[from] : 0.0;
  }
  filled_ = 0;
}

}  // namespace corvane::amisim
