#include "params/param_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/number_text.h"
#include "base/text_append.h"
#include "params/param_reader.h"

namespace corvane {

namespace {

// Every number form here fits: Format_Real's text of a double is at most 13
// characters (the same on every platform, non-finite values included), a
// 32-bit integer at most 11.
constexpr std::size_t kFieldSize = 32;

const char* Name_Text(const char* name) { return name != nullptr ? name : ""; }

void Append_Element_Head(std::string* out, const char* name) {
  out->push_back('(');
  out->append(Name_Text(name));
  out->push_back(' ');
}

// Formats element i of the list by its type; false when the type has no form.
bool Format_List_Element(const AmiParamList& list, std::int32_t i, char* field) {
  switch (list.type) {
    case AMI_TYPE_REAL_LIST:
      Format_Real(field, kFieldSize, static_cast<const double*>(list.elements)[i]);
      return true;
    case AMI_TYPE_LONG_LIST:
      std::snprintf(field, kFieldSize, "%ld",
                    static_cast<long>(static_cast<const std::int32_t*>(list.elements)[i]));
      return true;
    case AMI_TYPE_INT_LIST:
      std::snprintf(field, kFieldSize, "%d", static_cast<const std::int32_t*>(list.elements)[i]);
      return true;
    case AMI_TYPE_SHORT_LIST:
      std::snprintf(field, kFieldSize, "%hd", static_cast<const std::int16_t*>(list.elements)[i]);
      return true;
    default:
      return false;
  }
}

bool List_Has_Text(const AmiParamList& list) {
  return list.count > 0 && list.elements != nullptr && list.type >= AMI_TYPE_REAL_LIST &&
         list.type <= AMI_TYPE_SHORT_LIST;
}

// Appends the list's element text; the list must satisfy List_Has_Text.
void Append_List(std::string* out, const char* name, const AmiParamList& list) {
  char field[kFieldSize];
  Append_Element_Head(out, name);
  for (std::int32_t i = 0; i < list.count; ++i) {
    if (i > 0) out->push_back(' ');
    Format_List_Element(list, i, field);
    out->append(field);
  }
  out->push_back(')');
}

void Append_Branch(std::string* out, const AmiParamBranch& branch) {
  char field[kFieldSize];
  out->push_back('(');
  out->append(Name_Text(branch.name));
  for (std::int32_t i = 0; branch.params != nullptr && i < branch.count; ++i) {
    const AmiParam& param = branch.params[i];
    switch (param.type) {
      case AMI_TYPE_REAL:
        Format_Real(field, sizeof field, param.value.real);
        break;
      case AMI_TYPE_LONG:
        std::snprintf(field, sizeof field, "%ld", static_cast<long>(param.value.long_int));
        break;
      case AMI_TYPE_INT:
        std::snprintf(field, sizeof field, "%d", param.value.integer);
        break;
      case AMI_TYPE_SHORT:
        std::snprintf(field, sizeof field, "%hd", param.value.short_int);
        break;
      case AMI_TYPE_CHAR:
        // NUL has no text: the element then holds nothing after the space.
        field[0] = param.value.character;
        field[1] = '\0';
        break;
      case AMI_TYPE_REAL_LIST:
      case AMI_TYPE_LONG_LIST:
      case AMI_TYPE_INT_LIST:
      case AMI_TYPE_SHORT_LIST:
        if (param.value.list != nullptr && List_Has_Text(*param.value.list)) {
          Append_List(out, param.name, *param.value.list);
        }
        continue;
      case AMI_TYPE_STRING:
        Append_Element_Head(out, param.name);
        out->push_back('"');
        if (param.value.string != nullptr) out->append(param.value.string);
        out->append("\")");
        continue;
      case AMI_TYPE_BRANCH:
        if (param.value.branch != nullptr) Append_Branch(out, *param.value.branch);
        continue;
      default:
        continue;
    }
    Append_Element_Head(out, param.name);
    out->append(field);
    out->push_back(')');
  }
  out->push_back(')');
}

}  // namespace

char* Write_AmiParamBranch(AmiParamBranch branch) {
  std::string out;
  Append_Branch(&out, branch);
  return Append_String(nullptr, out.c_str());
}

char* Format_AmiParamList(const char* name, AmiParamList list) {
  if (!List_Has_Text(list)) return nullptr;
  std::string out;
  Append_List(&out, name, list);
  return Append_String(nullptr, out.c_str());
}

int Echo_Param_String(const char* text) {
  std::FILE* file = std::fopen("tessel_echo_param.txt", "wb");
  if (file == nullptr) return EOF;
  const bool written = text == nullptr || std::fputs(text, file) >= 0;
  const int closed = std::fclose(file);
  return (written && closed == 0) ? 0 : EOF;
}

}  // namespace corvane
