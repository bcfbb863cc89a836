#include "host/analysis/block_pipe.h"

#include <algorithm>
#include <utility>

namespace corvane::amisim {

BlockPipe::BlockPipe(Consumer consumer, std::size_t block_capacity, std::size_t depth)
    : consumer_(std::move(consumer)),
      capacity_(std::max<std::size_t>(block_capacity, 1)),
      ring_(std::max<std::size_t>(depth, 1), std::vector<double>(capacity_)),
      counts_(ring_.size(), 0) {
  thread_ = std::thread([this] { Run(); });
}

BlockPipe::~BlockPipe() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  filled_.notify_all();
  thread_.join();
}

void BlockPipe::Rethrow_Locked() {
  if (error_) std::rethrow_exception(error_);
}

void BlockPipe::Push(const double* x, std::size_t n) {
  while (n > 0) {
    const std::size_t take = std::min(n, capacity_);
    std::size_t slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      consumed_.wait(lock, [this] { return queued_ < ring_.size() || error_; });
      Rethrow_Locked();
      slot = (head_ + queued_) % ring_.size();
    }
    // The slot is the producer's until it is queued below.
    std::copy(x, x + take, ring_[slot].begin());
    counts_[slot] = take;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++queued_;
    }
    filled_.notify_one();
    x += take;
    n -= take;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Rethrow_Locked();
}

void BlockPipe::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  consumed_.wait(lock, [this] { return queued_ == 0; });
  Rethrow_Locked();
}

void BlockPipe::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    filled_.wait(lock, [this] { return queued_ > 0 || stopping_; });
    if (stopping_) return;
    const std::size_t slot = head_;
    const bool failed = error_ != nullptr;
    lock.unlock();
    // The block is the stage's until it is released below.
    if (!failed) {
      try {
        consumer_(ring_[slot].data(), counts_[slot]);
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

}  // namespace corvane::amisim
