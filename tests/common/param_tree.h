// Declaration trees for the parameter-string reader and writer, shared by
// their tests and the reader's fuzz target (no GoogleTest): the
// transmitter's root branch, and a tree that uses every type code, with a
// snapshot of every value in it read straight from the records (independent
// of the writer).
#ifndef CORVANE_TESTS_COMMON_PARAM_TREE_H
#define CORVANE_TESTS_COMMON_PARAM_TREE_H

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "params/ami_param.h"
#include "tests/common/bits.h"

namespace corvane::testing_util {

inline char* Heap_Copy(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

template <typename T>
void* Heap_Elements(const std::vector<T>& values) {
  if (values.empty()) return nullptr;
  void* block = std::malloc(values.size() * sizeof(T));
  std::memcpy(block, values.data(), values.size() * sizeof(T));
  return block;
}

template <typename T>
std::vector<T> Elements_Of(const AmiParamList& list) {
  std::vector<T> values(static_cast<std::size_t>(list.count));
  if (list.count > 0) std::memcpy(values.data(), list.elements, values.size() * sizeof(T));
  return values;
}

// The transmitter's root branch with its defaults.
struct TxTree {
  AmiParam params[4];
  AmiParamBranch root;

  TxTree() {
    params[0] = AmiParam{"TXPRECURSOR", AMI_TYPE_INT, {}};
    params[1] = AmiParam{"TXPOSTCURSOR", AMI_TYPE_INT, {}};
    params[2] = AmiParam{"TXDIFFCTRL", AMI_TYPE_INT, {}};
    params[3] = AmiParam{"PVT", AMI_TYPE_INT, {}};
    params[0].value.integer = 0;
    params[1].value.integer = 0;
    params[2].value.integer = 12;
    params[3].value.integer = 0;
    root = AmiParamBranch{"corvane_q4_vtr_ami_tx", 4, params};
  }
  TxTree(const TxTree&) = delete;
  TxTree& operator=(const TxTree&) = delete;

  std::vector<std::int32_t> Values() const {
    return {params[0].value.integer, params[1].value.integer, params[2].value.integer,
            params[3].value.integer};
  }
};

// Every value of a RichTree; reals by their bits so that -0.0 and NaNs count.
struct RichState {
  std::uint64_t gain;
  std::int32_t longv, int_, intx, tap;
  std::int16_t shortv;
  char ch;
  std::vector<std::uint64_t> rlist;
  std::vector<std::int32_t> llist, taps;
  std::vector<std::int16_t> slist;
  std::optional<std::string> name;
  std::int32_t sub_a;
  std::uint64_t deep_b;
  std::vector<std::int32_t> deep_bl;
  std::int16_t n_x;
  std::optional<std::string> n_s;
  char nn_x;
  std::int32_t odd;

  bool operator==(const RichState&) const = default;
};

template <typename T>
void Print_Vector(std::ostream* os, const char* label, const std::vector<T>& v) {
  *os << ' ' << label << "={";
  for (std::size_t i = 0; i < v.size(); ++i) *os << (i ? "," : "") << +v[i];
  *os << '}';
}

inline void PrintTo(const RichState& s, std::ostream* os) {
  *os << "GAIN=" << std::bit_cast<double>(s.gain) << " LONGV=" << s.longv << " INT=" << s.int_
      << " INTX=" << s.intx << " TAP=" << s.tap << " SHORTV=" << s.shortv << " CH=" << +s.ch;
  std::vector<double> r;
  for (auto b : s.rlist) r.push_back(std::bit_cast<double>(b));
  Print_Vector(os, "RLIST", r);
  Print_Vector(os, "LLIST", s.llist);
  Print_Vector(os, "TAPS", s.taps);
  Print_Vector(os, "SLIST", s.slist);
  *os << " NAME=" << (s.name ? "\"" + *s.name + "\"" : std::string("null")) << " A=" << s.sub_a
      << " B=" << std::bit_cast<double>(s.deep_b);
  Print_Vector(os, "BL", s.deep_bl);
  *os << " N.X=" << s.n_x << " N.S=" << (s.n_s ? "\"" + *s.n_s + "\"" : std::string("null"))
      << " N.N.X=" << +s.nn_x << " ODD=" << s.odd;
}

// A tree that uses every type code:
//   (rich (GAIN real 1.5) (LONGV long 100) (INT int 7) (INTX int 8)
//         (SHORTV short 3) (CH char 'a') (RLIST reals {0.5}) (LLIST longs {})
//         (TAP int 0) (TAPS ints {}) (SLIST shorts {}) (NAME string "init")
//         (SUB (A int 1) (DEEP (B real 2) (BL ints {})
//                             (N (X short 0) (S string "S") (N (X char 'c')))))
//         (ODD code 42))
// INT/INTX and TAP/TAPS are names that are prefixes of each other, the
// shorter first; X and N stand at two levels each, so a name is looked up in
// its own branch only. A branch reaches four levels below the root. Every
// default has a text form that the writer's text reads back as itself.
struct RichTree {
  enum : int { GAIN, LONGV, INT, INTX, SHORTV, CH, RLIST, LLIST, TAP, TAPS, SLIST, NAME, SUB, ODD, kCount };
  AmiParam params[kCount];
  AmiParamList rlist{AMI_TYPE_REAL_LIST, 0, nullptr};
  AmiParamList llist{AMI_TYPE_LONG_LIST, 0, nullptr};
  AmiParamList taps{AMI_TYPE_INT_LIST, 0, nullptr};
  AmiParamList slist{AMI_TYPE_SHORT_LIST, 0, nullptr};
  AmiParamList deep_bl{AMI_TYPE_INT_LIST, 0, nullptr};
  AmiParam sub_params[2];
  AmiParam deep_params[3];
  AmiParam n_params[3];
  AmiParam nn_params[1];
  // A nested branch is written under its record's name and looked up under
  // its parameter's name: the two agree.
  AmiParamBranch sub{"SUB", 2, sub_params};
  AmiParamBranch deep{"DEEP", 3, deep_params};
  AmiParamBranch n{"N", 3, n_params};
  AmiParamBranch nn{"N", 1, nn_params};
  AmiParamBranch root{"rich", kCount, params};

  explicit RichTree(bool default_list_element = true) {
    params[GAIN] = AmiParam{"GAIN", AMI_TYPE_REAL, {}};
    params[GAIN].value.real = 1.5;
    params[LONGV] = AmiParam{"LONGV", AMI_TYPE_LONG, {}};
    params[LONGV].value.long_int = 100;
    params[INT] = AmiParam{"INT", AMI_TYPE_INT, {}};
    params[INT].value.integer = 7;
    params[INTX] = AmiParam{"INTX", AMI_TYPE_INT, {}};
    params[INTX].value.integer = 8;
    params[SHORTV] = AmiParam{"SHORTV", AMI_TYPE_SHORT, {}};
    params[SHORTV].value.short_int = 3;
    params[CH] = AmiParam{"CH", AMI_TYPE_CHAR, {}};
    params[CH].value.character = 'a';
    if (default_list_element) {
      rlist.count = 1;
      rlist.elements = Heap_Elements(std::vector<double>{0.5});
    }
    params[RLIST] = AmiParam{"RLIST", AMI_TYPE_REAL_LIST, {}};
    params[RLIST].value.list = &rlist;
    params[LLIST] = AmiParam{"LLIST", AMI_TYPE_LONG_LIST, {}};
    params[LLIST].value.list = &llist;
    params[TAP] = AmiParam{"TAP", AMI_TYPE_INT, {}};
    params[TAP].value.integer = 0;
    params[TAPS] = AmiParam{"TAPS", AMI_TYPE_INT_LIST, {}};
    params[TAPS].value.list = &taps;
    params[SLIST] = AmiParam{"SLIST", AMI_TYPE_SHORT_LIST, {}};
    params[SLIST].value.list = &slist;
    params[NAME] = AmiParam{"NAME", AMI_TYPE_STRING, {}};
    params[NAME].value.string = Heap_Copy("init");
    params[SUB] = AmiParam{"SUB", AMI_TYPE_BRANCH, {}};
    params[SUB].value.branch = &sub;
    params[ODD] = AmiParam{"ODD", 42, {}};
    params[ODD].value.integer = 5;
    sub_params[0] = AmiParam{"A", AMI_TYPE_INT, {}};
    sub_params[0].value.integer = 1;
    sub_params[1] = AmiParam{"DEEP", AMI_TYPE_BRANCH, {}};
    sub_params[1].value.branch = &deep;
    deep_params[0] = AmiParam{"B", AMI_TYPE_REAL, {}};
    deep_params[0].value.real = 2.0;
    deep_params[1] = AmiParam{"BL", AMI_TYPE_INT_LIST, {}};
    deep_params[1].value.list = &deep_bl;
    deep_params[2] = AmiParam{"N", AMI_TYPE_BRANCH, {}};
    deep_params[2].value.branch = &n;
    n_params[0] = AmiParam{"X", AMI_TYPE_SHORT, {}};
    n_params[0].value.short_int = 0;
    n_params[1] = AmiParam{"S", AMI_TYPE_STRING, {}};
    n_params[1].value.string = Heap_Copy("S");
    n_params[2] = AmiParam{"N", AMI_TYPE_BRANCH, {}};
    n_params[2].value.branch = &nn;
    nn_params[0] = AmiParam{"X", AMI_TYPE_CHAR, {}};
    nn_params[0].value.character = 'c';
  }
  ~RichTree() { Free_AmiParamBranch(root); }
  RichTree(const RichTree&) = delete;
  RichTree& operator=(const RichTree&) = delete;

  RichState State() const {
    RichState s{};
    s.gain = Bits(params[GAIN].value.real);
    s.longv = params[LONGV].value.long_int;
    s.int_ = params[INT].value.integer;
    s.intx = params[INTX].value.integer;
    s.tap = params[TAP].value.integer;
    s.shortv = params[SHORTV].value.short_int;
    s.ch = params[CH].value.character;
    for (double x : Elements_Of<double>(rlist)) s.rlist.push_back(Bits(x));
    s.llist = Elements_Of<std::int32_t>(llist);
    s.taps = Elements_Of<std::int32_t>(taps);
    s.slist = Elements_Of<std::int16_t>(slist);
    if (params[NAME].value.string != nullptr) s.name = std::string(params[NAME].value.string);
    s.sub_a = sub_params[0].value.integer;
    s.deep_b = Bits(deep_params[0].value.real);
    s.deep_bl = Elements_Of<std::int32_t>(deep_bl);
    s.n_x = n_params[0].value.short_int;
    if (n_params[1].value.string != nullptr) s.n_s = std::string(n_params[1].value.string);
    s.nn_x = nn_params[0].value.character;
    s.odd = params[ODD].value.integer;
    return s;
  }
};

}  // namespace corvane::testing_util

#endif  // CORVANE_TESTS_COMMON_PARAM_TREE_H
