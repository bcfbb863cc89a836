#include "host/models/ibs_file.h"

#include <cctype>
#include <sstream>

#include "host/models/platform.h"
#include "host/models/text_input.h"

namespace corvane::amisim {

namespace {

std::string Trimmed(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> Fields(std::string_view s) {
  std::istringstream in{std::string(s)};
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw IbsError("line " + std::to_string(line) + ": " + what);
}

}  // namespace

bool IbsFile::Has_Keyword(std::string_view normalised) const {
  for (const std::string& k : keywords) {
    if (k == normalised) return true;
  }
  return false;
}

std::string Normalise_IbsKeyword(std::string_view keyword) {
  std::string out;
  bool gap = false;
  for (const char c : Trimmed(keyword)) {
    // Any white space inside a keyword separates words as a blank does, so
    // that a normalised keyword normalises to itself.
    if (std::isspace(static_cast<unsigned char>(c)) || c == '_') {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += '_';
    gap = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

IbsFile Parse_IbsFile(std::string_view text) {
  IbsFile ibs;
  char comment = '|';
  bool in_algorithmic = false;
  bool in_pins = false;
  std::string component;
  bool ended = false;
  int line_no = 0;
  std::size_t pos = 0;
  while (pos <= text.size() && !ended) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string line(text.substr(pos, eol - pos));
    pos = eol + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "[Comment Char] #_char" names the new comment character in the text that
    // the old one would cut off, so it is read before comments are removed.
    if (const std::string raw = Trimmed(line); raw.size() > 1 && raw[0] == '[') {
      const std::size_t close = raw.find(']');
      if (close != std::string::npos && Normalise_IbsKeyword(raw.substr(1, close - 1)) == "comment_char") {
        const std::string arg = Trimmed(raw.substr(close + 1));
        if (arg.empty()) Fail(line_no, "[Comment Char] without a character");
        comment = arg[0];
        ibs.keywords.push_back("comment_char");
        continue;
      }
    }
    if (const std::size_t c = line.find(comment); c != std::string::npos) line.erase(c);
    const std::string body = Trimmed(line);
    if (body.empty()) continue;
    if (body[0] == '[') {
      const std::size_t close = body.find(']');
      if (close == std::string::npos) Fail(line_no, "keyword without \"]\"");
      const std::string key = Normalise_IbsKeyword(body.substr(1, close - 1));
      const std::string arg = Trimmed(body.substr(close + 1));
      ibs.keywords.push_back(key);
      in_pins = key == "pin";
      if (key == "component") {
        const std::vector<std::string> f = Fields(arg);
        component = f.empty() ? std::string() : f[0];
      } else if (key == "model") {
        component.clear();
      }
      if (key == "ibis_ver") {
        ibs.ibis_version = arg;
      } else if (key == "file_name") {
        ibs.file_name = arg;
      } else if (key == "model") {
        if (in_algorithmic) Fail(line_no, "[Model] inside an [Algorithmic Model] section");
        const std::vector<std::string> f = Fields(arg);
        if (f.empty()) Fail(line_no, "[Model] without a name");
        ibs.models.push_back(IbsModel{f[0], "", {}});
      } else if (key == "algorithmic_model") {
        if (ibs.models.empty()) Fail(line_no, "[Algorithmic Model] outside a [Model]");
        if (in_algorithmic) Fail(line_no, "[Algorithmic Model] inside another");
        in_algorithmic = true;
      } else if (key == "end_algorithmic_model") {
        if (!in_algorithmic) Fail(line_no, "[End Algorithmic Model] without [Algorithmic Model]");
        in_algorithmic = false;
      } else if (key == "end") {
        ended = true;
      } else if (in_algorithmic) {
        Fail(line_no, "[" + key + "] inside an [Algorithmic Model] section");
      }
      continue;
    }
    const std::vector<std::string> f = Fields(body);
    if (in_pins && f.size() >= 3 && !component.empty()) {
      ibs.pins.push_back(IbsPin{component, f[0], f[1], f[2]});
      continue;
    }
    if (in_algorithmic) {
      if (Lower(f[0]) != "executable") continue;  // other subparameters (e.g. Executable_Tx) are not needed
      if (f.size() != 4) Fail(line_no, "Executable line needs platform, library and .ami file");
      ibs.models.back().executables.push_back(IbsExecutable{f[1], f[2], f[3], line_no});
    } else if (!ibs.models.empty() && Lower(f[0]) == "model_type" && f.size() >= 2) {
      ibs.models.back().model_type = f[1];
    } else if (Lower(f[0]) == "executable") {
      Fail(line_no, "Executable line outside an [Algorithmic Model] section");
    }
  }
  if (ibs.ibis_version.empty()) Fail(1, "no [IBIS Ver] keyword: not an IBIS file");
  if (in_algorithmic) Fail(line_no, "[Algorithmic Model] not ended");
  if (!ended) Fail(line_no, "no [End] keyword");
  return ibs;
}

const IbsExecutable& Find_Executable(const IbsFile& ibs, std::string_view model_name,
                                     std::string_view platform) {
  const Platform wanted = Parse_Platform(platform);
  bool model_seen = false;
  std::string offered;
  int listed = 0;
  int more = 0;
  std::string foreign;  // a line of the same word size for another system
  for (const IbsModel& m : ibs.models) {
    if (!model_name.empty() && m.name != model_name) continue;
    model_seen = true;
    for (const IbsExecutable& e : m.executables) {
      const Platform p = Parse_Platform(e.platform);
      if (Same_Platform(p, wanted)) return e;
      // Tokens as written, bounded: a file may hold any number of any length,
      // and the whole refusal stays one short line (four tokens named, the
      // rest counted; each token, the foreign one too, at most 32 characters
      // before its cut).
      const std::string token = Escaped(e.platform, 32);
      if (listed < 4) {
        offered += (offered.empty() ? "" : ", ") + token + " (line " + std::to_string(e.line) + ")";
        ++listed;
      } else {
        ++more;
      }
      if (foreign.empty() && p.bits == wanted.bits && p.os == "windows" && wanted.os != "windows")
        foreign = "; " + token + " is a Windows library: run amisim.exe";
      if (foreign.empty() && p.bits == wanted.bits && p.os == "linux" && wanted.os == "windows")
        foreign = "; " + token + " is a Linux library: run amisim on Linux";
    }
    if (!model_name.empty()) break;
  }
  if (!model_name.empty() && !model_seen)
    throw IbsError("no [Model] named \"" + Escaped(model_name, 80) + "\"");
  const Platform self = This_Build();
  throw IbsError("no Executable line for " + Platform_Text(wanted) + " (platform " + Escaped(platform, 40) +
                 ")" +
                 (model_name.empty() ? std::string() : " in model \"" + Escaped(model_name, 40) + "\"") +
                 ": the file offers " + (offered.empty() ? std::string("none") : offered) +
                 (more > 0 ? " and " + std::to_string(more) + " more" : std::string()) +
                 "; this build loads " + Platform_Text(self) + " libraries" + foreign);
}

}  // namespace corvane::amisim
