#include "host/link/exit_status.h"

#include <exception>
#include <new>

#include "host/models/ami_library.h"
#include "host/models/text_input.h"

namespace corvane::amisim {

int Run_With_Exit_Status(std::FILE* out, std::FILE* err, const std::function<void()>& body) {
  // One line whatever the reason holds: a model's message may carry line
  // feeds and control characters.
  auto refuse = [out, err](const char* reason, int status) {
    std::fflush(out);
    std::fprintf(err, "amisim: %s\n", Escaped(reason, 4096).c_str());
    return status;
  };
  try {
    body();
  } catch (const AmiModelFailure& e) {
    return refuse(e.what(), 1);
  } catch (const std::bad_alloc&) {
    return refuse("out of memory", 2);
  } catch (const std::exception& e) {
    return refuse(e.what(), 2);
  }
  return 0;
}

}  // namespace corvane::amisim
