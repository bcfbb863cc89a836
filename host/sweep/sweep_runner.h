// Runs the points of a sweep on a pool of threads and hands their rows on in
// point order, each as soon as every point before it is done.
//
// Points first .. count-1 are claimed one at a time from a shared counter by
// `threads` workers; evaluate(k) must depend on k alone (then the rows, and
// so the file, are the same whatever the thread count). write(k, row) is
// called for k = first, first + 1, ... in order, one call at a time; a
// finished point waits in memory only while an earlier one still runs.
#ifndef CORVANE_HOST_SWEEP_SWEEP_RUNNER_H
#define CORVANE_HOST_SWEEP_SWEEP_RUNNER_H

#include <cstddef>
#include <functional>
#include <string>

namespace corvane::amisim {

// The cores this process may run on (its CPU affinity), at least 1.
int Available_Cores();

// Throws the first exception of evaluate or write after the workers have
// stopped (no point is claimed after it; the rows before it are written).
// progress(done, count), when set, is called after each write.
void Run_Points_In_Order(std::size_t first, std::size_t count, int threads,
                         const std::function<std::string(std::size_t)>& evaluate,
                         const std::function<void(std::size_t, const std::string&)>& write,
                         const std::function<void(std::size_t, std::size_t)>& progress = {});

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_SWEEP_SWEEP_RUNNER_H
