#include "host/analysis/eye_builder.h"

#include <algorithm>

namespace corvane::amisim {

EyeBuilder::EyeBuilder(const EyeSpec& spec, int prbs_order, long bits, int workers,
                       std::uint64_t random_bits_seed)
    : spec_(spec),
      margin_(Window_Margin(spec)),
      bit_count_(bits),
      prbs_(prbs_order, random_bits_seed, spec.levels),
      next_bit_(EyeDiagram::First_Countable_Bit(spec)),
      result_(spec) {
  const std::size_t threads = workers > 0 ? static_cast<std::size_t>(workers) : 0;
  pool_.resize(threads > 0 ? 4 * threads + 8 : 2);
  const std::size_t spb = static_cast<std::size_t>(spec_.samples_per_bit);
  for (Job& job : pool_) {
    job.samples.reserve((static_cast<std::size_t>(kJobBits) + 4) * spb + 16384 +
                        2 * static_cast<std::size_t>(margin_));
    job.bits.reserve(static_cast<std::size_t>(kJobBits));
    free_.push_back(&job);
  }
  queue_.assign(pool_.size(), nullptr);
  partial_.assign(threads > 0 ? threads : 1, Partial{EyeDiagram(spec_), {}, {}, {}});
  current_ = free_.back();
  free_.pop_back();
  current_->samples.clear();
  current_->first_sample = next_bit_ * spec_.samples_per_bit + spec_.centre - spec_.samples_per_bit - margin_;
  threads_.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this, t] { Worker(t); });
}

EyeBuilder::~EyeBuilder() {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void EyeBuilder::Add(const double* samples, std::size_t n) {
  const long spb = spec_.samples_per_bit;
  const long from = std::max(received_, current_->first_sample);
  const long end = received_ + static_cast<long>(n);
  if (from < end)
    current_->samples.insert(current_->samples.end(), samples + (from - received_), samples + n);
  received_ = end;
  // A job is cut once it holds the whole windows of kJobBits bits.
  while (next_bit_ + kJobBits <= bit_count_) {
    const long last_start = (next_bit_ + kJobBits - 1) * spb + spec_.centre - spb;
    if (last_start + 2 * spb + margin_ >= received_) break;
    Dispatch(next_bit_ + kJobBits);
  }
}

const EyeDiagram& EyeBuilder::Finish() {
  const long spb = spec_.samples_per_bit;
  long bit_end = next_bit_;
  while (bit_end < bit_count_ && bit_end * spb + spec_.centre - spb + 2 * spb + margin_ < received_)
    ++bit_end;
  if (bit_end > next_bit_) Dispatch(bit_end);
  {
    std::unique_lock<std::mutex> hold(mutex_);
    freed_.wait(hold, [this] { return queue_head_ == queue_tail_ && busy_ == 0; });
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  for (const Partial& part : partial_) {
    result_.Merge(part.rails);
    result_.Add_Halves(part.shared, part.left_only, part.right_only);
  }
  return result_;
}

EyeBuilder::Job* EyeBuilder::Take_Free_Job() {
  std::unique_lock<std::mutex> hold(mutex_);
  freed_.wait(hold, [this] { return !free_.empty(); });
  Job* job = free_.back();
  free_.pop_back();
  return job;
}

void EyeBuilder::Dispatch(long bit_end) {
  const long spb = spec_.samples_per_bit;
  Job* job = current_;
  job->first_bit = next_bit_;
  job->bits.clear();
  for (; prbs_position_ < next_bit_; ++prbs_position_) prbs_.Next();
  for (; prbs_position_ < bit_end; ++prbs_position_)
    job->bits.push_back(static_cast<std::uint8_t>(prbs_.Next()));

  // The next job starts at the window of bit_end; what it shares with this
  // one is copied over.
  Job* next = Take_Free_Job();
  next->first_sample = bit_end * spb + spec_.centre - spb - margin_;
  next->samples.clear();
  const long shared_from = next->first_sample - job->first_sample;
  if (shared_from < static_cast<long>(job->samples.size())) {
    next->samples.insert(next->samples.end(), job->samples.begin() + shared_from, job->samples.end());
  }
  next_bit_ = bit_end;
  current_ = next;

  if (threads_.empty()) {
    Count(*job, partial_.front());
    const std::lock_guard<std::mutex> hold(mutex_);
    free_.push_back(job);
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    queue_[queue_tail_ % queue_.size()] = job;
    ++queue_tail_;
  }
  queued_.notify_one();
}

void EyeBuilder::Count(const Job& job, Partial& into) const {
  const long spb = spec_.samples_per_bit;
  const std::size_t bits = job.bits.size();
  if (bits == 0) return;
  const double* first = job.samples.data() + (job.first_bit * spb + spec_.centre - spb - job.first_sample);
  if (spec_.sample_shift) {
    // Moved windows share no half windows: each is counted whole.
    for (std::size_t k = 0; k < bits; ++k) {
      const long bit = job.first_bit + static_cast<long>(k);
      into.rails.Count_Moved_Window(first + static_cast<long>(k) * spb, job.bits[k], bit,
                                    bit * spb + spec_.centre - spb);
    }
    return;
  }
  for (std::size_t k = 0; k < bits; ++k) {
    into.rails.Count_Rails(first + static_cast<long>(k) * spb, job.bits[k]);
  }
  // Half window k starts at bit k's window; half windows 1 .. bits - 1 are
  // the right half of one bit and the left half of the next.
  into.rails.Count_Half(first, into.left_only);
  for (std::size_t k = 1; k < bits; ++k)
    into.rails.Count_Half(first + static_cast<long>(k) * spb, into.shared);
  into.rails.Count_Half(first + static_cast<long>(bits) * spb, into.right_only);
}

void EyeBuilder::Worker(std::size_t index) {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    queued_.wait(hold, [this] { return queue_head_ != queue_tail_ || stopping_; });
    if (queue_head_ == queue_tail_) return;
    Job* job = queue_[queue_head_ % queue_.size()];
    ++queue_head_;
    ++busy_;
    hold.unlock();
    Count(*job, partial_[index]);
    hold.lock();
    --busy_;
    free_.push_back(job);
    freed_.notify_one();
  }
}

}  // namespace corvane::amisim
