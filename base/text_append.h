// Text helpers every part uses to form its messages.
//
// Message buffer (Append_Bounded): a terminated text owned by the caller;
// capacity [characters] counts the terminator, and the text never grows
// beyond capacity - 1.
// Limit: a null buffer or a capacity of 0 or less makes Append_Bounded do nothing.
#ifndef CORVANE_BASE_TEXT_APPEND_H
#define CORVANE_BASE_TEXT_APPEND_H

namespace corvane {

// Appends piece only when strlen(piece) + strlen(buffer) < capacity;
// otherwise leaves the buffer unchanged. The buffer's text is searched only
// within capacity, so an unterminated buffer is never read past it. A null
// piece appends nothing.
void Append_Bounded(char* buffer, int capacity, const char* piece);

// Heap text growth: both null gives null; a null text gives a heap copy of
// addition; a null addition gives text unchanged; otherwise a fresh block
// holding text then addition, and text is released. Keep the result.
// Limit: when the heap is exhausted the text is handed back as it was.
char* Append_String(char* text, const char* addition);

}  // namespace corvane

#endif  // CORVANE_BASE_TEXT_APPEND_H
