// Parameter-string reader: applies an IBIS-AMI parameter tree such as
//   (corvane_q4_vtr_ami_tx (TXDIFFCTRL 010) (PVT "2"))
// to a declaration tree (params/ami_param.h), converting each value by its
// declaration's type code, and collects a warning line for every problem.
//
// Syntax: an element is "(", a name, then one or more values or one or more
// elements, then ")". Separators are space, tab, line feed and carriage
// return only. A value is a run of text or a text between double quotes
// (separators and parentheses inside count as text; a quote may open only
// after a separator where a value is expected). In the name position the
// word "Format" is skipped and the next word taken as the name.
//
// Names are looked up in the current level, first declaration in declaration
// order whose name begins with the token (case-sensitive): "TX" finds the
// first declared name starting with "TX". A name that matches nothing is
// passed over with everything inside it, silently. Level 0 holds the root
// alone; depth runs 0 .. 15, so branches down to fourteen levels below the
// root are entered; a deeper "(" is reported and read in the deepest level.
//
// Conversions (from the token's first character on, not cut at its end;
// leading white space skipped, trailing text ignored; a failure keeps the
// value):
//   0, 5   real as "%lf" reads it (decimal, hex float, inf, infinity, nan)
//   1, 6   32-bit integer as "%li"; 2, 7 as "%i"; 3, 8 16-bit as "%hi":
//          optional sign, base by prefix (0x/0X hex, 0 octal, else decimal);
//          a value outside the width's range is a failed conversion
//   4      the token's first character
//   9      a heap copy of the token's characters; the old text is released
//   10     nothing (a branch takes no value); any other code: nothing
// List codes 5 .. 8 append the value behind the list's elements; a failed
// element is not kept.
//
// Message string: null until the first warning, then a heap text of lines,
// each "**Warning** ...\n"; the lines raised by Tokenize_Char and Step_Grammar
// are each followed by an empty line ("\n"). The caller owns and frees it.
// Warnings naming a declaration are formed whole however long the name.
//
// No module-level state: every working value lives in the call.
#ifndef CORVANE_PARAMS_PARAM_READER_H
#define CORVANE_PARAMS_PARAM_READER_H

#include <cstddef>
#include <cstdint>

#include "params/ami_param.h"

namespace corvane {

// Character classes: the class of the last character read. A quote
// character leaves the class as it was.
enum AmiCharClass : int {
  AMI_CLASS_OPEN = 0,   // "("
  AMI_CLASS_TEXT = 1,   // anything else outside quotes; anything but '"' inside
  AMI_CLASS_SPACE = 2,  // space, tab, line feed, carriage return
  AMI_CLASS_CLOSE = 3,  // ")"
};

// Grammar states of Step_Grammar.
enum AmiGrammarState : int {
  AMI_STATE_BETWEEN = 0,  // between elements: "(" or ")" expected
  AMI_STATE_NAME = 1,     // the name of the element just opened
  AMI_STATE_VALUE = 2,    // first value, or "(" opening a member
  AMI_STATE_READ = 3,     // further values (lists), or ")"
};

inline constexpr int kAmiMaxDepth = 15;          // deepest level index
inline constexpr int kAmiWarningCapacity = 256;  // bounded-append capacity

// The current token: length characters of the input from start (not a copy).
// after_quote is set by every quote character: the text character that
// follows a quote starts a token of its own instead of growing the one
// before the quote.
struct AmiToken {
  const char* start;
  std::size_t length;
  bool after_quote;
};

// Classifies the character at position (position[1] is the next character,
// possibly the terminating NUL), grows or starts the token, sets
// *token_complete, and puts the quote warning
//   "**Warning** Ignoring unexpected quote found at <rest of input>\n"
// into buffer by the bounded append (dropped whole when it does not fit in
// capacity). Returns the new class.
int Tokenize_Char(const char* position, int char_class, int state, AmiToken* token, bool* in_quote,
                  bool* token_complete, char* buffer, int capacity);

// Grammar step over a completed token of the given class; returns the new
// state and keeps *depth within 0 .. kAmiMaxDepth. Structural warnings go
// into buffer by the bounded append. An incomplete token, or a completed one
// of class space (an empty quoted text), changes nothing.
int Step_Grammar(int char_class, int state, bool token_complete, int* depth, char* buffer, int capacity);

// Scans text by the element type of list code 5 .. 8 and, when it converts,
// appends the value behind the list's elements (a fresh block of count + 1
// elements). Returns 1 when a value was appended, 0 otherwise (the list is
// then left exactly as it was).
int Append_AmiParamList(const char* text, std::int32_t code, AmiParamList* list);

// Applies the NUL-terminated input to the tree under root and returns the
// number of values converted. Sets *message to null first (a message held
// before is not released), then to a heap text of warnings if any arose.
// Changes only values: never a name, a type code, a branch count or a
// params array.
int Read_AmiParamBranch(const char* text, AmiParamBranch root, char** message);

}  // namespace corvane

#endif  // CORVANE_PARAMS_PARAM_READER_H
