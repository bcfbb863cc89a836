// BlockPipe: a stage of the time-domain pipeline on a thread of its own. The
// producer's Push copies samples into a bounded ring of blocks allocated at
// construction (depth blocks of block_capacity samples; a longer push is cut
// into blocks of that size) and the stage's thread hands them to the consumer
// in order, so the consumer sees exactly the stream pushed, cut at different
// places: a consumer whose result does not depend on the cutting (a
// receiver's input, which gathers its own blocks) gives the same result bit
// for bit as when called directly. Push waits while the ring is full; nothing
// is allocated per block.
//
// Errors: what the consumer throws is kept, the blocks after it are dropped,
// and the next Push or Finish rethrows it on the producer's thread.
// Push and Finish are for one producer thread at a time; the destructor
// drops what is queued and joins the thread.
#ifndef CORVANE_HOST_ANALYSIS_BLOCK_PIPE_H
#define CORVANE_HOST_ANALYSIS_BLOCK_PIPE_H

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::amisim {

class BlockPipe {
 public:
  using Consumer = std::function<void(const double*, std::size_t)>;

  // block_capacity >= 1 samples per block, depth >= 1 blocks in the ring.
  BlockPipe(Consumer consumer, std::size_t block_capacity, std::size_t depth = 8);
  ~BlockPipe();
  BlockPipe(const BlockPipe&) = delete;
  BlockPipe& operator=(const BlockPipe&) = delete;

  // Queues n samples (copied); rethrows a consumer error seen so far.
  void Push(const double* x, std::size_t n);
  // Returns when the consumer has had every sample pushed; rethrows its error.
  void Finish();

 private:
  void Run();
  void Rethrow_Locked();

  Consumer consumer_;
  std::size_t capacity_;
  std::vector<std::vector<double>> ring_;
  std::vector<std::size_t> counts_;
  std::size_t head_ = 0;    // next block the stage takes
  std::size_t queued_ = 0;  // blocks filled and not yet consumed
  bool stopping_ = false;
  std::exception_ptr error_;
  std::mutex mutex_;
  std::condition_variable filled_;    // a block was queued, or stopping (the stage waits)
  std::condition_variable consumed_;  // a block came free (the producer waits)
  std::thread thread_;
};

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_ANALYSIS_BLOCK_PIPE_H
