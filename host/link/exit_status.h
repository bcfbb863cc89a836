// How every front-end ends a run: the faults its body throws become one line
// "amisim: REASON" on err (escaped and bounded, after out is flushed) and an
// exit status: 1 when the model itself failed (AmiModelFailure), 2 for every
// fault of the input (files, values, folders) and for running out of memory.
#ifndef CORVANE_HOST_LINK_EXIT_STATUS_H
#define CORVANE_HOST_LINK_EXIT_STATUS_H

#include <cstdio>
#include <functional>

namespace corvane::amisim {

// 0 when body returns.
int Run_With_Exit_Status(std::FILE* out, std::FILE* err, const std::function<void()>& body);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_LINK_EXIT_STATUS_H
