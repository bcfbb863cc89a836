// Streaming linear convolution with a fixed kernel by FFT overlap-add:
//   y[i] = sum_{j=0}^{L-1} kernel[j] x[i - j]   (x = 0 before the first sample)
// Input is gathered into segments of B = N - L + 1 samples (N, a power of two
// of at least 4 L, is the FFT length); each segment is transformed, multiplied
// by the kernel's spectrum and transformed back, and its first B outputs,
// plus the tail carried from earlier segments, are final. A signal pushed in
// pieces of any size gives the same output as one piece.
#ifndef CORVANE_HOST_CHANNELS_OVERLAP_ADD_H
#define CORVANE_HOST_CHANNELS_OVERLAP_ADD_H

#include <fftw3.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace corvane::amisim {

class OverlapAdd {
 public:
  // Receives consecutive output samples: (pointer, count).
  using Sink = std::function<void(const double*, std::size_t)>;

  // kernel: L >= 1 samples (the discrete impulse response, h dt).
  OverlapAdd(const std::vector<double>& kernel, Sink sink);
  ~OverlapAdd();
  OverlapAdd(const OverlapAdd&) = delete;
  OverlapAdd& operator=(const OverlapAdd&) = delete;

  // Feeds n input samples; whole segments are processed and their outputs
  // handed to the sink at once.
  void Push(const double* x, std::size_t n);
  // Processes what is left and hands over one output per input pushed in all.
  void Flush();

  std::size_t segment() const { return segment_; }

 private:
  void ProcessSegment();

  std::size_t kernel_length_;
  std::size_t fft_length_;
  std::size_t segment_;
  std::size_t filled_ = 0;
  Sink sink_;
  double* time_ = nullptr;        // fft_length_ samples
  fftw_complex* freq_ = nullptr;  // fft_length_ / 2 + 1 bins
  fftw_complex* kernel_freq_ = nullptr;
  fftw_plan forward_ = nullptr;
  fftw_plan backward_ = nullptr;
  std::vector<double> tail_;  // L - 1 samples carried into the next segment
};

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_CHANNELS_OVERLAP_ADD_H
