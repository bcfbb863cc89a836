// Mode keywords of the block library, and the bounded append into a caller's
// fixed-capacity message buffer.
//
//   control modes:      "off" 0, "fixed" 1, "auto" 2, "adapt" 3
//   optimisation modes: "off" 0, "on" 1
//
// Keywords compare whole and case-sensitively. An unknown keyword gives 0 and
// appends a warning line in three pieces (lead-in, the keyword, the tail),
// each appended on its own by Append_Bounded.
//
// Message buffer: a terminated text; capacity counts the terminator. A null
// buffer or a capacity of 0 or less makes Append_Bounded do nothing.
#ifndef CORVANE_PARAMS_MODE_KEYWORDS_H
#define CORVANE_PARAMS_MODE_KEYWORDS_H

namespace corvane {

int Parse_Control_Mode(const char* keyword, char* buffer, int capacity);
int Parse_Optimization_Mode(const char* keyword, char* buffer, int capacity);
// Appends piece only when strlen(piece) + strlen(buffer) < capacity;
// otherwise leaves the buffer unchanged. A null piece is an empty piece.
void Append_Bounded(char* buffer, int capacity, const char* piece);

}  // namespace corvane

#endif  // CORVANE_PARAMS_MODE_KEYWORDS_H
