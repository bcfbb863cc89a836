// Non-fatal storage for the construction of model instances.
//
// The array allocators and the blocks' New_ constructors end the process
// through Fatal_Error when the heap cannot serve them; that is their contract
// towards the library's callers. A model's entry points must never end the
// simulator's process, so a model builds its instance through the Try_
// variants (Try_New_FirFilter, Try_New_LeFilter and Try_Build_LeFilter,
// Try_New_ClockRecovery, Try_New_DfeFilter, Try_Bilinear, Try_dvector, ...),
// which do exactly what their namesakes do on success and, where their
// namesake would end the process, release whatever they had taken, leave
// their record empty (releasable) and report what could not be had in an
// AllocShortfall. The namesakes are these variants followed by Fatal_Error
// with their own text, so both paths compute the same bits.
//
// Typical use in an AMI_Init:
//   AllocShortfall s{};
//   if (!Try_New_FirFilter(n, 3, -1, taps, &model->fir, &s)) {
//     Format_Shortfall(line, sizeof line, "AMI_Init", s);   // "**Error** AMI_Init: no storage for ..."
//     ... append line to the message, return 0; AMI_Close frees the rest
//   }
#ifndef CORVANE_BASE_SOFT_ALLOC_H
#define CORVANE_BASE_SOFT_ALLOC_H

#include <cstddef>
#include <cstdint>

namespace corvane {

// What a Try_ constructor could not obtain.
struct AllocShortfall {
  const char* what;     // the block, as a phrase: "the FIR history"; null when nothing failed
  std::uint64_t bytes;  // its size [bytes]; UINT64_MAX when the size itself does not fit
};

// A cleared heap block of count * size bytes (a count or size of 0 gives a
// valid one-byte block). Null when the heap cannot serve it or count * size
// overflows; then *shortfall (when not null) is set to {what, count * size}.
void* Try_Calloc(std::size_t count, std::size_t size, const char* what, AllocShortfall* shortfall);

// Records a failed block of count * size bytes in *shortfall (when not null);
// the product saturates at UINT64_MAX.
void Note_Shortfall(AllocShortfall* shortfall, const char* what, std::uint64_t count, std::uint64_t size);

// One line "**Error** <routine>: no storage for <what> (<bytes> bytes).\n"
// into buffer (cut to capacity, always terminated); returns buffer.
char* Format_Shortfall(char* buffer, std::size_t capacity, const char* routine, AllocShortfall shortfall);

}  // namespace corvane

#endif  // CORVANE_BASE_SOFT_ALLOC_H
