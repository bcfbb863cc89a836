#include "host/channels/overlap_add.h"

#include <algorithm>
#include <new>

namespace corvane::amisim {

std::mutex& Fft_Planner_Lock() {
  static std::mutex lock;
  return lock;
}

OverlapAdd::OverlapAdd(const std::vector<double>& kernel, Sink sink, int workers)
    : kernel_length_(std::max<std::size_t>(kernel.size(), 1)), sink_(std::move(sink)) {
  fft_length_ = 1024;
  while (fft_length_ < 4 * kernel_length_) fft_length_ *= 2;
  segment_ = fft_length_ - kernel_length_ + 1;
  const std::size_t bins = fft_length_ / 2 + 1;
  const std::size_t threads = workers > 0 ? static_cast<std::size_t>(workers) : 0;

  // Every segment's arrays come from fftw_alloc, so all share the alignment
  // of the arrays the plans were made on and the new-array execute takes the
  // same code path for each.
  pool_.resize(threads > 0 ? 4 * threads + 16 : 1);
  bool allocated = true;
  for (Segment& s : pool_) {
    s.time = fftw_alloc_real(fft_length_);
    s.freq = fftw_alloc_complex(bins);
    allocated = allocated && s.time != nullptr && s.freq != nullptr;
  }
  kernel_freq_ = fftw_alloc_complex(bins);
  if (!allocated || kernel_freq_ == nullptr) {
    for (Segment& s : pool_) {
      fftw_free(s.time);
      fftw_free(s.freq);
    }
    fftw_free(kernel_freq_);
    throw std::bad_alloc();
  }
  Segment& first = pool_.front();
  {
    const std::lock_guard<std::mutex> planner(Fft_Planner_Lock());
    const int n = static_cast<int>(fft_length_);
    forward_ = fftw_plan_dft_r2c_1d(n, first.time, first.freq, FFTW_ESTIMATE);
    backward_ = fftw_plan_dft_c2r_1d(n, first.freq, first.time, FFTW_ESTIMATE);
  }

  // Kernel spectrum, with the 1/N of the inverse transform folded in.
  std::fill(first.time, first.time + fft_length_, 0.0);
  std::copy(kernel.begin(), kernel.end(), first.time);
  fftw_execute_dft_r2c(forward_, first.time, first.freq);
  const double scale = 1.0 / static_cast<double>(fft_length_);
  for (std::size_t k = 0; k < bins; ++k) {
    kernel_freq_[k][0] = first.freq[k][0] * scale;
    kernel_freq_[k][1] = first.freq[k][1] * scale;
  }
  tail_.assign(kernel_length_ - 1, 0.0);

  free_.reserve(pool_.size());
  spare_.reserve(pool_.size());
  ready_.reserve(pool_.size());
  for (Segment& s : pool_) free_.push_back(&s);
  pending_.assign(pool_.size(), nullptr);
  if (threads > 0) {
    threads_.reserve(threads + 1);
    for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { Worker(); });
    threads_.emplace_back([this] { Combiner(); });
  }
}

OverlapAdd::~OverlapAdd() {
  Stop();
  {
    const std::lock_guard<std::mutex> planner(Fft_Planner_Lock());
    fftw_destroy_plan(forward_);
    fftw_destroy_plan(backward_);
  }
  for (Segment& s : pool_) {
    fftw_free(s.time);
    fftw_free(s.freq);
  }
  fftw_free(kernel_freq_);
}

void OverlapAdd::Stop() {
  if (threads_.empty()) return;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  submitted_cv_.notify_all();
  transformed_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void OverlapAdd::Push(const double* x, std::size_t n) {
  while (n > 0) {
    if (filling_ == nullptr) Take_Free_Segment();
    const std::size_t take = std::min(n, segment_ - filling_->count);
    std::copy(x, x + take, filling_->time + filling_->count);
    filling_->count += take;
    x += take;
    n -= take;
    if (filling_->count == segment_) Submit();
  }
}

void OverlapAdd::Take_Free_Segment() {
  if (spare_.empty()) {
    // Segments go back and forth in batches, so that the pushing thread
    // takes the lock (and wakes a worker) once per kBatch segments.
    Publish();
    std::unique_lock<std::mutex> hold(mutex_);
    freed_.wait(hold, [this] { return !free_.empty() || sink_error_ != nullptr; });
    if (sink_error_ != nullptr) std::rethrow_exception(sink_error_);
    while (!free_.empty() && spare_.size() < kBatch) {
      spare_.push_back(free_.back());
      free_.pop_back();
    }
  }
  filling_ = spare_.back();
  spare_.pop_back();
  filling_->count = 0;
}

void OverlapAdd::Publish() {
  if (ready_.empty()) return;
  int wake = 0;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    for (Segment* s : ready_) {
      s->sequence = submitted_++;
      s->transformed = false;
      pending_[s->sequence % pending_.size()] = s;
    }
    published_.store(submitted_, std::memory_order_release);
    // A worker that is still spinning finds the segments by itself; waking
    // a sleeping one is a system call on the pushing thread.
    wake = std::min(sleeping_workers_, static_cast<int>(ready_.size()));
  }
  ready_.clear();
  if (wake == 1) submitted_cv_.notify_one();
  if (wake > 1) submitted_cv_.notify_all();
}

double* OverlapAdd::Begin_Write(std::size_t n) {
  if (filling_ == nullptr) Take_Free_Segment();
  writing_in_place_ = n <= segment_ - filling_->count;
  if (writing_in_place_) return filling_->time + filling_->count;
  if (scratch_.size() < n) scratch_.resize(n);
  return scratch_.data();
}

void OverlapAdd::End_Write(std::size_t n) {
  if (!writing_in_place_) {
    Push(scratch_.data(), n);
    return;
  }
  filling_->count += n;
  if (filling_->count == segment_) Submit();
}

void OverlapAdd::Flush() {
  if (filling_ != nullptr) {
    if (filling_->count > 0) {
      Submit();
    } else {
      spare_.push_back(filling_);
      filling_ = nullptr;
    }
  }
  if (threads_.empty()) return;
  Publish();
  std::unique_lock<std::mutex> hold(mutex_);
  free_.insert(free_.end(), spare_.begin(), spare_.end());
  spare_.clear();
  freed_.wait(hold, [this] { return combined_ == submitted_; });
  if (sink_error_ != nullptr) {
    std::exception_ptr error = sink_error_;
    std::rethrow_exception(error);
  }
}

void OverlapAdd::Submit() {
  Segment* s = filling_;
  filling_ = nullptr;
  if (threads_.empty()) {
    Transform(*s);
    Combine(*s);
    spare_.push_back(s);
    return;
  }
  ready_.push_back(s);
  if (ready_.size() >= kBatch) Publish();
}

void OverlapAdd::Transform(Segment& s) const {
  std::fill(s.time + s.count, s.time + fft_length_, 0.0);
  fftw_execute_dft_r2c(forward_, s.time, s.freq);
  const std::size_t bins = fft_length_ / 2 + 1;
  for (std::size_t k = 0; k < bins; ++k) {
    const double re = s.freq[k][0] * kernel_freq_[k][0] - s.freq[k][1] * kernel_freq_[k][1];
    const double im = s.freq[k][0] * kernel_freq_[k][1] + s.freq[k][1] * kernel_freq_[k][0];
    s.freq[k][0] = re;
    s.freq[k][1] = im;
  }
  fftw_execute_dft_c2r(backward_, s.freq, s.time);
}

void OverlapAdd::Combine(Segment& s) {
  // s.time holds the segment's full response, count + L - 1 samples.
  double* time = s.time;
  for (std::size_t i = 0; i < tail_.size(); ++i) time[i] += tail_[i];
  sink_(time, s.count);
  // Carry what reaches past this segment; a short (last) segment leaves a
  // tail that starts right after its own end.
  for (std::size_t i = 0; i < tail_.size(); ++i) {
    const std::size_t from = s.count + i;
    tail_[i] = from < fft_length_ ? time[from] : 0.0;
  }
}

void OverlapAdd::Worker() {
  // Segments come every few tens of microseconds: a worker looks for the
  // next one for a while before it sleeps, so that the pushing thread need
  // not wake it.
  constexpr int kSpins = 2000;
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    if (pending_head_ == submitted_ && !stopping_) {
      const std::uint64_t seen = pending_head_;
      hold.unlock();
      for (int spin = 0; spin < kSpins && published_.load(std::memory_order_acquire) == seen; ++spin) {
        std::this_thread::yield();
      }
      hold.lock();
      ++sleeping_workers_;
      submitted_cv_.wait(hold, [this] { return pending_head_ < submitted_ || stopping_; });
      --sleeping_workers_;
    }
    if (pending_head_ == submitted_) return;  // stopping, nothing left
    Segment* s = pending_[pending_head_ % pending_.size()];
    ++pending_head_;
    hold.unlock();
    Transform(*s);
    hold.lock();
    s->transformed = true;
    // Only the segment the combiner waits for can wake it usefully.
    if (s->sequence == combined_) transformed_.notify_one();
  }
}

void OverlapAdd::Combiner() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    Segment* next = nullptr;
    transformed_.wait(hold, [&] {
      if (combined_ < submitted_) {
        Segment* s = pending_[combined_ % pending_.size()];
        if (s->transformed) {
          next = s;
          return true;
        }
      }
      return stopping_ && combined_ == submitted_;
    });
    if (next == nullptr) return;
    const bool failed = sink_error_ != nullptr;
    hold.unlock();
    if (!failed) {
      try {
        Combine(*next);
      } catch (...) {
        hold.lock();
        sink_error_ = std::current_exception();
        hold.unlock();
      }
    }
    hold.lock();
    free_.push_back(next);
    ++combined_;
    freed_.notify_one();
  }
}

}  // namespace corvane::amisim
