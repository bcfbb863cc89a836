#include "host/models/ami_tree.h"

#include <cctype>

#include "host/models/text_input.h"

namespace corvane::amisim {

const AmiNode* AmiNode::Find(std::string_view child_name) const {
  for (const AmiNode& c : children) {
    if (c.name == child_name) return &c;
  }
  return nullptr;
}

AmiSyntaxError::AmiSyntaxError(const std::string& what, int line)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}

namespace {

// A cursor over the text that skips white space and comments and counts lines.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Skips white space and "|" comments; returns false at the end of the text.
  bool Skip() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '|') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (c == '\n') ++line_;
        ++pos_;
      } else {
        return true;
      }
    }
    return false;
  }

  char Peek() const { return text_[pos_]; }
  void Advance() { ++pos_; }
  int line() const { return line_; }

  AmiAtom ReadAtom() {
    AmiAtom atom;
    if (text_[pos_] == '"') {
      const int start_line = line_;
      ++pos_;
      const std::size_t end = text_.find('"', pos_);
      if (end == std::string_view::npos) throw AmiSyntaxError("unterminated string", start_line);
      for (std::size_t i = pos_; i < end; ++i) {
        if (text_[i] == '\n') ++line_;
      }
      atom.text.assign(text_.substr(pos_, end - pos_));
      atom.quoted = true;
      pos_ = end + 1;
      return atom;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == '"' || c == '|') break;
      ++pos_;
    }
    atom.text.assign(text_.substr(start, pos_ - start));
    return atom;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// Reads a branch whose "(" is at the cursor. Nesting is bounded so that a
// hostile file cannot exhaust the stack.
AmiNode ReadBranch(Scanner& s, int depth) {
  constexpr int kMaxDepth = 64;
  AmiNode node;
  node.line = s.line();
  if (depth > kMaxDepth) throw AmiSyntaxError("branches nested too deeply", s.line());
  s.Advance();  // "("
  if (!s.Skip()) throw AmiSyntaxError("missing \")\"", node.line);
  if (s.Peek() == '(' || s.Peek() == ')' || s.Peek() == '"') {
    throw AmiSyntaxError("branch without a name", s.line());
  }
  node.name = s.ReadAtom().text;
  for (;;) {
    if (!s.Skip()) throw AmiSyntaxError("missing \")\" for branch " + Excerpt(node.name), node.line);
    const char c = s.Peek();
    if (c == ')') {
      s.Advance();
      return node;
    }
    if (c == '(') {
      node.children.push_back(ReadBranch(s, depth + 1));
    } else {
      node.atoms.push_back(s.ReadAtom());
    }
  }
}

void FormatInto(const AmiNode& node, int depth, std::string& out) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += '(';
  out += node.name;
  for (const AmiAtom& a : node.atoms) {
    out += ' ';
    if (a.quoted) {
      out += '"';
      out += a.text;
      out += '"';
    } else {
      out += a.text;
    }
  }
  for (const AmiNode& c : node.children) {
    out += '\n';
    FormatInto(c, depth + 1, out);
  }
  out += ')';
}

}  // namespace

AmiNode Parse_AmiTree(std::string_view text) {
  Scanner s(text);
  if (!s.Skip()) throw AmiSyntaxError("no parameter tree found", s.line());
  if (s.Peek() != '(') throw AmiSyntaxError("expected \"(\" at the start of the tree", s.line());
  AmiNode root = ReadBranch(s, 0);
  if (s.Skip()) {
    if (s.Peek() == ')') throw AmiSyntaxError("unbalanced \")\"", s.line());
    throw AmiSyntaxError("text after the end of the tree", s.line());
  }
  return root;
}

std::string Format_AmiTree(const AmiNode& node) {
  std::string out;
  FormatInto(node, 0, out);
  out += '\n';
  return out;
}

}  // namespace corvane::amisim
