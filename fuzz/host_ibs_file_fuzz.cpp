// Fuzz target: arbitrary bytes as an IBIS file, through the guards amisim
// puts before its readers (Check_Text) and the IBIS reader, then the search
// for an Executable line (by meaning: system and word size). Every input
// must either give a file or be refused with the reader's own error, whose
// text is one short line; every keyword is kept normalised and every
// Executable line has its three fields.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/models/ibs_file.h"
#include "host/models/platform.h"
#include "host/models/text_input.h"

namespace corvane::amisim {
namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "broken promise: %s\n%s\n", what, detail.substr(0, 2000).c_str());
  std::abort();
}

void Check_Reason(const std::exception& e) {
  const std::string_view what = e.what();
  if (what.size() > 600) Broken("reason longer than 600 bytes", std::string(what));
  if (what.find('\n') != std::string_view::npos) Broken("reason of more than one line", std::string(what));
}

}  // namespace
}  // namespace corvane::amisim

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::amisim;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    Check_Text(text, "fuzz.ibs");
  } catch (const InputFileError& e) {
    Check_Reason(e);
    return 0;
  }
  IbsFile ibs;
  try {
    ibs = Parse_IbsFile(text);
  } catch (const IbsError& e) {
    Check_Reason(e);
    return 0;
  }
  for (const std::string& k : ibs.keywords) {
    if (Normalise_IbsKeyword(k) != k) Broken("keyword kept unnormalised", k);
  }
  for (const IbsModel& m : ibs.models) {
    for (const IbsExecutable& e : m.executables) {
      if (e.platform.empty() || e.library.empty() || e.ami_file.empty())
        Broken("Executable with an empty field", m.name);
    }
  }
  try {
    const IbsExecutable& e = Find_Executable(ibs, "", "Linux_gcc_64");
    if (!Same_Platform(Parse_Platform(e.platform), Parse_Platform("Linux_gcc_64")))
      Broken("Executable of another platform", e.platform);
  } catch (const IbsError& e) {
    Check_Reason(e);
  }
  return 0;
}
