// Fuzz target: arbitrary bytes as an .xlsx COM configuration, read as
// `amisim com --config FILE.xlsx` reads one (libzip, expat, our cell and
// entry logic). The reader takes a path, so each input is written to a file
// of this process first. Every input must either give entries that the
// configuration reader accepts or refuses, or be refused by the spreadsheet
// reader itself, each refusal one line. (.xls goes to FreeXL in a child
// process whose crashes are refusals by design; its test holds a sheet that
// crashes FreeXL.)
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "host/com/com_config.h"
#include "host/com/com_spreadsheet.h"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "broken promise: %s\n%s\n", what, detail.substr(0, 2000).c_str());
  std::abort();
}

void Check_One_Line(const corvane::amisim::com::ConfigError& e) {
  const std::string_view what = e.what();
  if (what.empty() || what.find('\n') != std::string_view::npos) Broken("refusal not one line", e.what());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::amisim::com;
  const std::string path = "/tmp/host_com_sheet_fuzz_" + std::to_string(::getpid()) + ".xlsx";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    const std::vector<ConfigEntry> entries = Read_Spreadsheet(path);
    try {
      std::vector<std::string> skipped;
      Config_From_Entries(entries, path, true, &skipped);
    } catch (const ConfigError& e) {
      Check_One_Line(e);
    }
  } catch (const ConfigError& e) {
    Check_One_Line(e);
  }
  std::remove(path.c_str());
  return 0;
}
