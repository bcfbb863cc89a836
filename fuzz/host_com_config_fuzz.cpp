// Fuzz target: arbitrary bytes as a COM configuration text, read as
// `amisim com --config FILE` reads one. Every input must either give a
// configuration whose search stays within its bounds and whose printed text
// reads back to itself, or be refused with the reader's own error, whose
// text is one line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/com/com_config.h"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "broken promise: %s\n%s\n", what, detail.substr(0, 2000).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::amisim::com;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const ComConfig c = Config_From_Entries(Entries_From_Text(text, "fuzz.txt"), "fuzz.txt");
    double settings = 1.0;
    for (const TapRange& t : c.taps) settings *= static_cast<double>(t.values.size());
    if (settings > kMaxTxSettings) Broken("search beyond its bound", std::to_string(settings));
    if (c.b_max.size() != static_cast<std::size_t>(c.n_b)) Broken("b_max not N_b long", text);
    const std::string printed = Config_Text(c);
    const ComConfig again = Config_From_Entries(Entries_From_Text(printed, "again"), "again");
    if (Config_Text(again) != printed) Broken("printed configuration reads back differently", printed);
  } catch (const ConfigError& e) {
    const std::string_view what = e.what();
    if (what.empty() || what.find('\n') != std::string_view::npos) Broken("refusal not one line", e.what());
  }
  return 0;
}
