// Typed parameter declarations: the tree that the parameter-string reader
// fills and the writer prints.
//
// Type codes (AmiParam::type) and what the value cell holds:
//   0 real (double)         5 list of reals          (AmiParamList*, double elements)
//   1 long integer (int32)  6 list of long integers  (AmiParamList*, int32 elements)
//   2 integer (int32)       7 list of integers       (AmiParamList*, int32 elements)
//   3 short integer (int16) 8 list of short integers (AmiParamList*, int16 elements)
//   4 character (char)      9 string (heap text or null, owned by the parameter)
//                          10 branch (AmiParamBranch*)
//
// Names, params arrays, list records and nested branch records belong to the
// declarer. A list's elements array is a heap block owned by the list (null
// when count is 0); a string value is null or a heap text (never a constant).
#ifndef CORVANE_PARAMS_AMI_PARAM_H
#define CORVANE_PARAMS_AMI_PARAM_H

#include <cstdint>

namespace corvane {

enum AmiTypeCode : std::int32_t {
  AMI_TYPE_REAL = 0,
  AMI_TYPE_LONG = 1,
  AMI_TYPE_INT = 2,
  AMI_TYPE_SHORT = 3,
  AMI_TYPE_CHAR = 4,
  AMI_TYPE_REAL_LIST = 5,
  AMI_TYPE_LONG_LIST = 6,
  AMI_TYPE_INT_LIST = 7,
  AMI_TYPE_SHORT_LIST = 8,
  AMI_TYPE_STRING = 9,
  AMI_TYPE_BRANCH = 10,
};

struct AmiParamList;
struct AmiParamBranch;

// The value cell; which member is live is given by the parameter's type code.
union AmiValue {
  double real;             // 0
  std::int32_t long_int;   // 1
  std::int32_t integer;    // 2
  std::int16_t short_int;  // 3
  char character;          // 4
  AmiParamList* list;      // 5 .. 8
  char* string;            // 9
  AmiParamBranch* branch;  // 10
};

struct AmiParam {
  const char* name;   // not owned; compared case-sensitively
  std::int32_t type;  // type code 0 .. 10
  AmiValue value;
};

struct AmiParamBranch {
  const char* name;    // not owned
  std::int32_t count;  // number of entries in params
  AmiParam* params;    // declaration order
};

struct AmiParamList {
  std::int32_t type;   // element type code 5 .. 8, equal to the holder's type
  std::int32_t count;  // number of elements
  void* elements;      // heap block of count elements, or null when count is 0
};

// Releases the heap storage owned by the values under the branch (list
// elements, strings, at any depth). Names, params arrays and list or branch
// records are the declarer's and are not released. What it released through
// is cleared (elements null and count 0, strings null), so a released tree
// reads as empty lists and null strings and a second call does nothing.
void Free_AmiParamBranch(AmiParamBranch branch);

}  // namespace corvane

#endif  // CORVANE_PARAMS_AMI_PARAM_H
