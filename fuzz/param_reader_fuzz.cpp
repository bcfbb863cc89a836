// Fuzz target: arbitrary bytes through the parameter-string reader, then the
// tree through the writer and back.
//
// The declaration tree holds every type code (each scalar kind, a list of
// each element kind, strings, a type code outside the valid range) and a
// branch nested four levels below the root, with names that are leading
// parts of one another, shorter ones first, so that the writer's text reads
// back into the same declarations. Each input is read into a fresh tree T1;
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

namespace corvane {
namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "broken promise: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// A declaration tree with its records; lists start empty, strings hold a
// heap copy of their name, characters 'c', every other value 0.
struct FuzzTree {
  AmiParamList real_list{AMI_TYPE_REAL_LIST, 0, nullptr};
  AmiParamList long_list{AMI_TYPE_LONG_LIST, 0, nullptr};
  AmiParamList int_list{AMI_TYPE_INT_LIST, 0, nullptr};
  AmiParamList short_list{AMI_TYPE_SHORT_LIST, 0, nullptr};
  AmiParamList level2_list{AMI_TYPE_INT_LIST, 0, nullptr};
  AmiParamList level3_list{AMI_TYPE_REAL_LIST, 0, nullptr};

  AmiParam level4_params[2];
  AmiParam level3_params[3];
  AmiParam level2_params[3];
  AmiParam level1_params[4];
  AmiParam root_params[15];
  // A nested branch is written under its record's name and looked up under
  // its parameter's name: the two agree.
  AmiParamBranch level4{"N", 2, level4_params};
  AmiParamBranch level3{"N", 3, level3_params};
  AmiParamBranch level2{"N", 3, level2_params};
  AmiParamBranch level1{"B", 4, level1_params};
  AmiParamBranch root{"fuzz_root", 15, root_params};

  FuzzTree() {
    auto scalar = [](const char* name, std::int32_t type) {
      AmiParam p{name, type, {}};
      p.value.real = 0.0;
      if (type == AMI_TYPE_CHAR) p.value.character = 'c';
      return p;
    };
    auto list = [](const char* name, AmiParamList* value) {
      AmiParam p{name, value->type, {}};
      p.value.list = value;
      return p;
    };
    auto string = [](const char* name) {
      AmiParam p{name, AMI_TYPE_STRING, {}};
      p.value.string = static_cast<char*>(std::malloc(std::strlen(name) + 1));  // a heap default: the name
      std::strcpy(p.value.string, name);
      return p;
    };
    auto branch = [](const char* name, AmiParamBranch* value) {
      AmiParam p{name, AMI_TYPE_BRANCH, {}};
      p.value.branch = value;
      return p;
    };
    level4_params[0] = scalar("X", AMI_TYPE_CHAR);
    level4_params[1] = string("S");
    level3_params[0] = scalar("X", AMI_TYPE_SHORT);
    level3_params[1] = list("Q", &level3_list);
    level3_params[2] = branch("N", &level4);
    level2_params[0] = scalar("X", AMI_TYPE_LONG);
    level2_params[1] = list("L", &level2_list);
    level2_params[2] = branch("N", &level3);
    level1_params[0] = scalar("X", AMI_TYPE_INT);
    level1_params[1] = scalar("XY", AMI_TYPE_REAL);
    level1_params[2] = string("XYZ");
    level1_params[3] = branch("N", &level2);
    root_params[0] = scalar("R", AMI_TYPE_REAL);
    root_params[1] = list("RL", &real_list);
    root_params[2] = scalar("L", AMI_TYPE_LONG);
    root_params[3] = list("LL", &long_list);
    root_params[4] = scalar("I", AMI_TYPE_INT);
    root_params[5] = list("IL", &int_list);
    root_params[6] = scalar("S", AMI_TYPE_SHORT);
    root_params[7] = list("SL", &short_list);
    root_params[8] = scalar("C", AMI_TYPE_CHAR);
    root_params[9] = string("STR");
    root_params[10] = string("STRING");
    root_params[11] = branch("B", &level1);
    root_params[12] = scalar("BAD", 11);  // outside the valid codes
    root_params[13] = scalar("BE", AMI_TYPE_REAL);
    root_params[14] = scalar("PVT", AMI_TYPE_INT);
  }
  FuzzTree(const FuzzTree&) = delete;
  FuzzTree& operator=(const FuzzTree&) = delete;
  ~FuzzTree() { Free_AmiParamBranch(root); }
};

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

  FuzzTree first;
  char* message = reinterpret_cast<char*>(&first);  // must be replaced by the reader
  const int converted = Read_AmiParamBranch(input.c_str(), first.root, &message);
  if (converted < 0) Broken("negative count converted", input);
  if (message == reinterpret_cast<char*>(&first)) Broken("message reference not set", input);
  if (!fuzz::Is_Warning_Text(message, input.c_str())) Broken("message is not warning text", input);
  std::free(message);

  char* written = Write_AmiParamBranch(first.root);
  if (written == nullptr) Broken("null writer text", input);

  FuzzTree second;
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
