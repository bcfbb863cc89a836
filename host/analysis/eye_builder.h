// The eye diagram of a received NRZ or PAM4 waveform streaming by, counted on worker
// threads, with the bits sent regenerated from their PRBS instead of held.
//
// The waveform is cut into jobs of up to kJobBits bits: a job holds the
// samples of its bits' windows (2 spb + 1 samples each, neighbouring windows
// overlapping by one unit interval plus one sample, so consecutive jobs share
// those samples) and the bits' values. Each worker counts whole jobs into a
// diagram of its own, the histogram once per half window (a run of bits
// shares its inner half windows: EyeDiagram::Count_Half); Finish merges them.
// Every bit's window is the same samples Add of a single EyeDiagram would
// see, interpolated the same way, the histogram counts are sums of integers
// and the rails minima and maxima, so the result equals that of one
// EyeDiagram fed the whole waveform, bit for bit, for any number of workers
// (0: jobs are counted on the caller's thread).
//
// Memory: a fixed pool of jobs (4 workers + 8), each about kJobBits spb
// samples, allocated at construction; Add waits for a free job. Add and Finish
// are for one thread at a time.
#ifndef CORVANE_HOST_ANALYSIS_EYE_BUILDER_H
#define CORVANE_HOST_ANALYSIS_EYE_BUILDER_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "host/analysis/eye_diagram.h"
#include "host/stimulus/impairments.h"

namespace corvane::amisim {

class EyeBuilder {
 public:
  static constexpr long kJobBits = 512;

  // bits: symbols sent in all (symbol n is the n-th output of
  // BitStream(prbs_order, random_bits_seed, spec.levels): the PRBS, or its
  // Gray-coded pairs for PAM4, when the seed is 0).
  // With a sample_shift in spec, each window is counted moved
  // (EyeDiagram::Count_Moved_Window), its margin held in the job.
  EyeBuilder(const EyeSpec& spec, int prbs_order, long bits, int workers, std::uint64_t random_bits_seed = 0);
  ~EyeBuilder();
  EyeBuilder(const EyeBuilder&) = delete;
  EyeBuilder& operator=(const EyeBuilder&) = delete;

  // The next n samples of the received waveform, numbered from 0.
  void Add(const double* samples, std::size_t n);
  // Counts what is left, waits for the workers and merges their diagrams.
  // Call once, after the last Add.
  const EyeDiagram& Finish();

 private:
  struct Job {
    std::vector<double> samples;  // from sample first_sample on
    long first_sample = 0;
    std::vector<std::uint8_t> bits;  // bits[k]: value of bit first_bit + k
    long first_bit = 0;
  };

  // What one worker counts: the rails in a diagram, the histogram in half
  // windows (see EyeDiagram::Count_Half).
  struct Partial {
    EyeDiagram rails;
    std::vector<std::uint32_t> shared, left_only, right_only;
  };
  Job* Take_Free_Job();
  void Dispatch(long bit_end);
  void Count(const Job& job, Partial& into) const;
  void Worker(std::size_t index);

  EyeSpec spec_;
  long margin_;  // Window_Margin(spec_)
  long bit_count_;
  BitStream prbs_;
  long prbs_position_ = 0;  // bits drawn from prbs_ so far
  long next_bit_;           // first bit not yet given to a job
  long received_ = 0;       // samples added so far
  Job* current_ = nullptr;  // collecting samples from next_bit_'s window on

  std::vector<Job> pool_;
  std::vector<Partial> partial_;  // one per worker (one in all without workers)
  EyeDiagram result_;

  std::mutex mutex_;
  std::condition_variable freed_;   // a job came free (the caller waits)
  std::condition_variable queued_;  // a job to count, or stopping (workers wait)
  std::vector<Job*> free_;
  std::vector<Job*> queue_;  // jobs to count, a ring over the pool
  std::size_t queue_head_ = 0;
  std::size_t queue_tail_ = 0;
  std::size_t busy_ = 0;  // jobs taken by workers and not yet counted
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_ANALYSIS_EYE_BUILDER_H
