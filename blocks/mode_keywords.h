// Mode keywords of the block library.
//
//   control modes:      "off" 0, "fixed" 1, "auto" 2, "adapt" 3
//   optimisation modes: "off" 0, "on" 1
//
// Keywords compare whole and case-sensitively, in the order listed. An unknown
// keyword gives 0 and appends a warning line in three pieces, each appended on
// its own by Append_Bounded (base/text_append.h) (so a piece that does not fit is dropped whole and
// a later, shorter one may still go in):
//   "**Warning** Control mode " | "**Warning** Optimization mode ",
//   the keyword, " not recognized. Defaulting to \"off\".\n"
// A whole control-mode line for a three-letter keyword is 66 characters.
// Limit: a null keyword is taken as the empty keyword (mode 0 and the warning).
//
// Message buffer: a terminated text owned by the caller; capacity [characters]
// counts the terminator, and the text never grows beyond capacity - 1.
// Limit: a null buffer or a capacity of 0 or less makes Append_Bounded do nothing.
#ifndef CORVANE_BLOCKS_MODE_KEYWORDS_H
#define CORVANE_BLOCKS_MODE_KEYWORDS_H

namespace corvane {

int Parse_Control_Mode(const char* keyword, char* buffer, int capacity);
int Parse_Optimization_Mode(const char* keyword, char* buffer, int capacity);

}  // namespace corvane

#endif  // CORVANE_BLOCKS_MODE_KEYWORDS_H
