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
#include <utility>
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

// SlotPipe: a stage on a thread of its own fed through a bounded ring of
// slots of any type, built once by the caller (their buffers sized then), so
// that a producer filling a slot in place allocates nothing per block. The
// producer takes the next free slot with Acquire (waiting while every slot
// is queued), fills it, and queues it with Commit; the stage's thread hands
// the slots to the consumer in the order committed. A slot acquired and not
// committed (the producer threw while filling it) is simply taken again by
// the next Acquire.
//
// Errors as BlockPipe's: what the consumer throws is kept, later slots are
// dropped, and the next Acquire, Commit or Finish rethrows it. One producer
// thread at a time; the destructor drops what is queued and joins the thread.
template <class Slot>
class SlotPipe {
 public:
  using Consumer = std::function<void(Slot&)>;

  // slots: the ring (at least one; an empty ring gets one default slot).
  SlotPipe(Consumer consumer, std::vector<Slot> slots)
      : consumer_(std::move(consumer)), ring_(std::move(slots)) {
    if (ring_.empty()) ring_.emplace_back();
    thread_ = std::thread([this] { Run(); });
  }
  ~SlotPipe() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    filled_.notify_all();
    thread_.join();
  }
  SlotPipe(const SlotPipe&) = delete;
  SlotPipe& operator=(const SlotPipe&) = delete;

  // The next free slot, the producer's until Commit.
  Slot& Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    consumed_.wait(lock, [this] { return queued_ < ring_.size() || error_; });
    if (error_) std::rethrow_exception(error_);
    return ring_[(head_ + queued_) % ring_.size()];
  }
  // Queues the slot Acquire returned.
  void Commit() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (error_) std::rethrow_exception(error_);
      ++queued_;
    }
    filled_.notify_one();
  }
  // Returns when the consumer has had every slot committed; rethrows its error.
  void Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    consumed_.wait(lock, [this] { return queued_ == 0; });
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      filled_.wait(lock, [this] { return queued_ > 0 || stopping_; });
      if (stopping_) return;
      Slot& slot = ring_[head_];
      const bool failed = error_ != nullptr;
      lock.unlock();
      if (!failed) {
        try {
          consumer_(slot);
        } catch (...) {
          lock.lock();
          error_ = std::current_exception();
          lock.unlock();
        }
      }
      lock.lock();
      head_ = (head_ + 1) % ring_.size();
      --queued_;
      consumed_.notify_all();
    }
  }

  Consumer consumer_;
  std::vector<Slot> ring_;
  std::size_t head_ = 0;
  std::size_t queued_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::mutex mutex_;
  std::condition_variable filled_;
  std::condition_variable consumed_;
  std::thread thread_;
};

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_ANALYSIS_BLOCK_PIPE_H
