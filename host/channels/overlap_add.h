// Streaming linear convolution with a fixed kernel by FFT overlap-add:
//   y[i] = sum_{j=0}^{L-1} kernel[j] x[i - j]   (x = 0 before the first sample)
// Input is gathered into segments of B = N - L + 1 samples (N, a power of two
// of at least 4 L, is the FFT length); each segment is transformed, multiplied
// by the kernel's spectrum and transformed back, and its first B outputs,
// plus the tail carried from the segment before, are final. A signal pushed
// in pieces of any size gives the same output as one piece.
//
// With workers > 0 the segments' transforms run on that many threads of their
// own and a further thread adds the tails and calls the sink, in segment
// order, while the caller goes on pushing. Every segment takes the same
// plans on equally aligned arrays and the tails are added in the same order,
// so the output is bit for bit that of workers = 0. The sink then runs on the
// combining thread (never two calls at once); Flush returns when every output
// has been handed over, and rethrows what the sink threw. Memory is bounded:
// a fixed pool of 4 workers + 16 segments, allocated at construction; Push
// waits for a free segment.
//
// Push and Flush are for one thread at a time. The FFT planner is not
// thread-safe: plans are made and destroyed under Fft_Planner_Lock().
#ifndef CORVANE_HOST_CHANNELS_OVERLAP_ADD_H
#define CORVANE_HOST_CHANNELS_OVERLAP_ADD_H

#include <fftw3.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::amisim {

// Held around every fftw_plan_* and fftw_destroy_plan call of the host, so
// that runs on several threads (sweeps) may each make their own plans.
std::mutex& Fft_Planner_Lock();

class OverlapAdd {
 public:
  // Receives consecutive output samples: (pointer, count).
  using Sink = std::function<void(const double*, std::size_t)>;

  // kernel: L >= 1 samples (the discrete impulse response, h dt). workers:
  // threads for the transforms, 0 for none (everything on the caller's thread).
  OverlapAdd(const std::vector<double>& kernel, Sink sink, int workers = 0);
  ~OverlapAdd();
  OverlapAdd(const OverlapAdd&) = delete;
  OverlapAdd& operator=(const OverlapAdd&) = delete;

  // Feeds n input samples; whole segments are processed and their outputs
  // handed to the sink (at once, or by the combining thread).
  void Push(const double* x, std::size_t n);
  // The same as Push, without the copy: Begin_Write gives room for n input
  // samples (inside the segment being filled when they fit there, else a
  // scratch block) and End_Write takes the n samples written there. One
  // Begin_Write, then its End_Write, before anything else.
  double* Begin_Write(std::size_t n);
  void End_Write(std::size_t n);
  // Processes what is left and hands over one output per input pushed in all;
  // with workers, waits until the sink has had everything.
  void Flush();

  std::size_t segment() const { return segment_; }

 private:
  struct Segment {
    double* time = nullptr;        // fft_length_ samples
    fftw_complex* freq = nullptr;  // fft_length_ / 2 + 1 bins
    std::size_t count = 0;         // input samples in it
    std::uint64_t sequence = 0;
    bool transformed = false;
  };

  void Transform(Segment& s) const;
  void Combine(Segment& s);
  void Take_Free_Segment();
  void Submit();
  void Publish();
  void Worker();
  void Combiner();
  void Stop();

  std::size_t kernel_length_;
  std::size_t fft_length_;
  std::size_t segment_;
  Sink sink_;
  fftw_complex* kernel_freq_ = nullptr;
  fftw_plan forward_ = nullptr;
  fftw_plan backward_ = nullptr;
  std::vector<double> tail_;  // L - 1 samples carried into the next segment

  std::vector<Segment> pool_;
  static constexpr std::size_t kBatch = 4;
  Segment* filling_ = nullptr;   // the segment being filled by Push
  std::vector<Segment*> spare_;  // free segments held by the pushing thread
  std::vector<Segment*> ready_;  // filled segments not yet handed to the workers
  std::vector<double> scratch_;  // Begin_Write's room when a segment cannot hold it
  bool writing_in_place_ = false;

  // With workers: free -> (Push) pending -> (Worker) transformed -> (Combiner) free.
  std::mutex mutex_;
  std::condition_variable freed_;         // a segment came free, or all are combined (the pusher waits)
  std::condition_variable submitted_cv_;  // a segment to transform, or stopping (workers wait)
  std::condition_variable transformed_;   // a segment was transformed, or stopping (the combiner waits)
  std::vector<Segment*> free_;
  std::vector<Segment*> pending_;  // in submission order
  std::size_t pending_head_ = 0;
  std::uint64_t submitted_ = 0;
  std::atomic<std::uint64_t> published_{0};  // submitted_, readable without the lock
  int sleeping_workers_ = 0;
  std::uint64_t combined_ = 0;
  bool stopping_ = false;
  std::exception_ptr sink_error_;
  std::vector<std::thread> threads_;
};

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_CHANNELS_OVERLAP_ADD_H
