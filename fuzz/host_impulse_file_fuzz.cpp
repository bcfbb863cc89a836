// Fuzz target: arbitrary bytes as an impulse-response file, read as amisim
// reads one (a stream, line by line). Every input must either give at least
// 8 finite samples (with a positive, finite sample interval from a two-column
// file) or be refused with the reader's own error, whose text is one short
// line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/channels/channel.h"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "broken promise: %s\n%s\n", what, detail.substr(0, 2000).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::amisim;
  std::FILE* stream = size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : std::tmpfile();
  if (stream == nullptr) return 0;
  try {
    const ImpulseFile file = Read_Impulse_Stream(stream, "fuzz.txt");
    if (file.values.size() < 8 || file.values.size() > kMaxImpulseSamples)
      Broken("sample count out of bounds", "");
    for (const double v : file.values) {
      if (!std::isfinite(v)) Broken("non-finite sample", std::to_string(v));
    }
    if (file.sample_interval != 0.0 && !(std::isfinite(file.sample_interval) && file.sample_interval > 0.0)) {
      Broken("sample interval not finite and positive", std::to_string(file.sample_interval));
    }
  } catch (const ImpulseFileError& e) {
    const std::string_view what = e.what();
    if (what.size() > 600 || what.find('\n') != std::string_view::npos)
      Broken("reason not one short line", std::string(what));
  }
  std::fclose(stream);
  return 0;
}
