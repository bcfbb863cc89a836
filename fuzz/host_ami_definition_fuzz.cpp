// Fuzz target: arbitrary bytes as an .ami parameter-definition file, through
// the guards amisim puts before its readers (Check_Text), the tree reader and
// the definition reader. Every input must either give a definition or be
// refused with one of the readers' own errors, whose text is one short line;
// a tree that parses must read back the same from its formatted text, and a
// definition must give its defaults and a parameter string.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/models/ami_definition.h"
#include "host/models/ami_tree.h"
#include "host/models/text_input.h"

namespace corvane::amisim {
namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "broken promise: %s\n%s\n", what, detail.substr(0, 2000).c_str());
  std::abort();
}

// An error's text: one line, short whatever the input held.
void Check_Reason(const std::exception& e) {
  const std::string_view what = e.what();
  if (what.size() > 600) Broken("reason longer than 600 bytes", std::string(what));
  if (what.find('\n') != std::string_view::npos) Broken("reason of more than one line", std::string(what));
}

bool Same_Tree(const AmiNode& a, const AmiNode& b) {
  if (a.name != b.name || a.atoms.size() != b.atoms.size() || a.children.size() != b.children.size())
    return false;
  for (std::size_t i = 0; i < a.atoms.size(); ++i) {
    if (a.atoms[i].text != b.atoms[i].text || a.atoms[i].quoted != b.atoms[i].quoted) return false;
  }
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (!Same_Tree(a.children[i], b.children[i])) return false;
  }
  return true;
}

}  // namespace
}  // namespace corvane::amisim

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::amisim;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    Check_Text(text, "fuzz.ami");
  } catch (const InputFileError& e) {
    Check_Reason(e);
    return 0;
  }
  AmiNode tree;
  try {
    tree = Parse_AmiTree(text);
  } catch (const AmiSyntaxError& e) {
    Check_Reason(e);
    return 0;
  }
  const std::string formatted = Format_AmiTree(tree);
  try {
    if (!Same_Tree(tree, Parse_AmiTree(formatted)))
      Broken("formatted tree reads back differently", formatted);
  } catch (const AmiSyntaxError& e) {
    Broken("formatted tree does not parse", std::string(e.what()) + "\n" + formatted);
  }
  try {
    const AmiDefinition def = Read_AmiDefinition(tree);
    for (const AmiParamDef& p : def.model) {
      if (p.format_values.empty()) Broken("parameter without format values", p.name);
      static_cast<void>(Check_Value(p, Default_Of(p).text));
    }
    static_cast<void>(Build_Parameters_In(def, {}));
    static_cast<void>(def.Ignore_Bits());
  } catch (const AmiDefinitionError& e) {
    Check_Reason(e);
  }
  return 0;
}
