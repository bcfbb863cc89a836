// Fuzz target: arbitrary bytes through the parameter-string reader, then the
// tree through the writer and back.
//
// The declaration tree is the reader tests' RichTree (tests/common/
// param_tree.h): every type code (each scalar kind, a list of each element
// kind, strings, a type code outside the valid range) and a branch nested
// four levels below the root, with names that are leading parts of one
// another, shorter ones first, so that the writer's text reads back into the
// same declarations. Each input is read into a fresh tree T1;
// the writer's text W1 of T1 is read into a second fresh tree T2, whose text
// W2 must equal W1 whenever every value of T1 has a text form that reads back
// as itself (see Round_Trips). Both messages must have the warning form.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/warning_text.h"
#include "params/ami_param.h"
#include "params/param_reader.h"
#include "params/param_writer.h"
#include "tests/common/param_tree.h"

namespace corvane {
namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "broken promise: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// A real whose "%g" text reads back as a value with the same text.
bool Real_Round_Trips(double x) {
  char first[64];
  char second[64];
  std::snprintf(first, sizeof first, "%g", x);
  std::snprintf(second, sizeof second, "%g", std::strtod(first, nullptr));
  return std::strcmp(first, second) == 0;
}

// A character that the writer's "(name c)" hands back to the reader as the
// first character of a text token. (NUL is written "(name )", which reads as
// a missing value.)
bool Char_Round_Trips(char c) { return std::strchr(" \t\n\r()\"", c) == nullptr; }

// Whether every value under the branch has a text form that reads back as
// itself; lists are checked element by element.
bool Round_Trips(const AmiParamBranch& branch) {
  for (std::int32_t i = 0; i < branch.count; ++i) {
    const AmiParam& p = branch.params[i];
    switch (p.type) {
      case AMI_TYPE_REAL:
        if (!Real_Round_Trips(p.value.real)) return false;
        break;
      case AMI_TYPE_CHAR:
        if (!Char_Round_Trips(p.value.character)) return false;
        break;
      case AMI_TYPE_REAL_LIST: {
        const auto* elements = static_cast<const double*>(p.value.list->elements);
        for (std::int32_t k = 0; k < p.value.list->count; ++k) {
          if (!Real_Round_Trips(elements[k])) return false;
        }
        break;
      }
      case AMI_TYPE_STRING:
        // A null string is written as "" (no value when read back); the
        // reader never stores a null or empty one, and the defaults are not.
        if (p.value.string == nullptr || *p.value.string == '\0') return false;
        break;
      case AMI_TYPE_BRANCH:
        if (!Round_Trips(*p.value.branch)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace
}  // namespace corvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  std::string input(reinterpret_cast<const char*>(data), size);

  testing_util::RichTree first(false);              // lists start empty: a read appends to them
  char* message = reinterpret_cast<char*>(&first);  // must be replaced by the reader
  const int converted = Read_AmiParamBranch(input.c_str(), first.root, &message);
  if (converted < 0) Broken("negative count converted", input);
  if (message == reinterpret_cast<char*>(&first)) Broken("message reference not set", input);
  if (!fuzz::Is_Warning_Text(message, input.c_str())) Broken("message is not warning text", input);
  std::free(message);

  char* written = Write_AmiParamBranch(first.root);
  if (written == nullptr) Broken("null writer text", input);

  testing_util::RichTree second(false);
  char* second_message = nullptr;
  Read_AmiParamBranch(written, second.root, &second_message);
  if (!fuzz::Is_Warning_Text(second_message, written)) Broken("message is not warning text", written);
  std::free(second_message);
  char* rewritten = Write_AmiParamBranch(second.root);
  if (rewritten == nullptr) Broken("null writer text", written);

  if (Round_Trips(first.root) && std::strcmp(written, rewritten) != 0) {
    Broken("writer text does not read back as itself", std::string(written) + "\n" + rewritten);
  }
  std::free(written);
  std::free(rewritten);
  return 0;
}
