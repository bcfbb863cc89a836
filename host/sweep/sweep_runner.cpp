#include "host/sweep/sweep_runner.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::amisim {

int Available_Cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void Run_Points_In_Order(std::size_t first, std::size_t count, int threads,
                         const std::function<std::string(std::size_t)>& evaluate,
                         const std::function<void(std::size_t, const std::string&)>& write,
                         const std::function<void(std::size_t, std::size_t)>& progress) {
  if (first >= count) return;
  const std::size_t workers =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(1, threads)), count - first);
  std::atomic<std::size_t> next{first};
  std::atomic<bool> stop{false};
  std::mutex mutex;                         // guards everything below
  std::map<std::size_t, std::string> done;  // finished rows not yet written
  std::size_t next_to_write = first;
  std::exception_ptr failure;
  std::size_t failed_at = count;  // the first point that threw

  auto work = [&]() {
    for (;;) {
      if (stop.load()) return;
      const std::size_t k = next.fetch_add(1);
      if (k >= count) return;
      try {
        std::string row = evaluate(k);
        std::lock_guard<std::mutex> lock(mutex);
        if (k > failed_at) return;
        done.emplace(k, std::move(row));
        // Write every row that is now contiguous with those written.
        for (auto it = done.begin(); it != done.end() && it->first == next_to_write; it = done.erase(it)) {
          write(it->first, it->second);
          ++next_to_write;
          if (progress) progress(next_to_write - first, count - first);
        }
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        // Points before the failed one still finish and are written.
        if (k < failed_at) {
          failed_at = k;
          failure = std::current_exception();
        }
        stop.store(true);
        return;
      }
    }
  };

  if (workers == 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (std::size_t t = 0; t < workers; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace corvane::amisim
