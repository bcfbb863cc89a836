// Parameter-string writer: reports a declaration tree (params/ami_param.h)
// in the syntax the reader accepts. A branch is written as
//   "(" name element element ... ")"
// with nothing between the name and the first element or between elements.
// One parameter's element, by type code (%s its name):
//   0 "(%s %g)"   1 "(%s %ld)"   2 "(%s %d)"   3 "(%s %hd)"   4 "(%s %c)"
//     (a character parameter holding NUL is written "(%s )")
//   5 .. 8  Format_AmiParamList's text; nothing when the list is empty
//   9 "(%s \"<string>\")", the string exactly as held; null gives ""
//   10 the nested branch's own text, at any depth
//   any other code: nothing
// "%g" gives six significant digits (12.0 is "12"); integers are decimal
// whatever base the input used. Names of any length are written whole. A
// null list or branch reference writes nothing.
//
// No module-level state; the tree is only read.
#ifndef CORVANE_PARAMS_PARAM_WRITER_H
#define CORVANE_PARAMS_PARAM_WRITER_H

#include "params/ami_param.h"

namespace corvane {

// The branch's text as a fresh heap text; the caller frees it.
char* Write_AmiParamBranch(AmiParamBranch branch);

// "(%s " name, the elements formatted by list.type ("%g" 5, "%ld" 6, "%d" 7,
// "%hd" 8) divided by single spaces, then ")": a fresh heap text the caller
// frees, or null when the list holds no element (or list.type is not 5 .. 8).
char* Format_AmiParamList(const char* name, AmiParamList list);

// Writes text exactly (no line end added) into "tessel_echo_param.txt" in the
// current directory, replacing what it held. Returns 0 when the file was
// written and closed cleanly; non-zero when it could not be opened (nothing
// is written then), written or closed. A null text writes an empty file.
int Echo_Param_String(const char* text);

}  // namespace corvane

#endif  // CORVANE_PARAMS_PARAM_WRITER_H
