// Reader of the IBIS-AMI parenthesised syntax: the .ami parameter-definition
// file and parameter strings such as AMI_parameters_out.
//
// Grammar (case-sensitive):
//   branch := "(" name item* ")"       item := branch | atom
//   atom   := a run of characters other than white space, "(", ")", "\"" and
//             "|", or a double-quoted string (may hold white space, parentheses
//             and "|"; no escapes; it ends at the next double quote)
//   "|" outside a string starts a comment that runs to the end of the line.
// A branch's name is its first atom and is never quoted. Text after the root
// branch may only be white space or comments.
#ifndef CORVANE_HOST_MODELS_AMI_TREE_H
#define CORVANE_HOST_MODELS_AMI_TREE_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::amisim {

// A leaf value. Quoted strings are stored without their quotes.
struct AmiAtom {
  std::string text;
  bool quoted = false;
};

// One branch. Atoms and sub-branches keep their order among themselves; the
// interleaving of the two is not kept (the IBIS-AMI syntax gives it no meaning).
struct AmiNode {
  std::string name;
  std::vector<AmiAtom> atoms;
  std::vector<AmiNode> children;
  int line = 0;  // line of the opening parenthesis, from 1

  // The first direct sub-branch of that name, or null.
  const AmiNode* Find(std::string_view child_name) const;
};

// A syntax error: what went wrong and the line (from 1) where it was seen.
class AmiSyntaxError : public std::runtime_error {
 public:
  AmiSyntaxError(const std::string& what, int line);
  int line() const { return line_; }

 private:
  int line_;
};

// Parses one root branch from text; throws AmiSyntaxError on any fault
// (unbalanced parentheses, an unterminated string, a branch without a name,
// text outside the root branch, empty input).
AmiNode Parse_AmiTree(std::string_view text);

// Writes a tree back as text, one line per branch, indented by two spaces per
// level; quoted atoms keep their quotes. Parse_AmiTree of the result gives
// the same tree.
std::string Format_AmiTree(const AmiNode& node);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_MODELS_AMI_TREE_H
