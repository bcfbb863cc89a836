#include "ami/model_message.h"

#include <cstdlib>
#include <cstring>

#include "base/text_append.h"

namespace corvane {

namespace {

// Room for every shortfall line: the phrases naming blocks are short, and the
// size has at most 20 digits.
constexpr std::size_t kShortfallLineSize = 192;

}  // namespace

void Append_Message(char** message, const char* line) { *message = Append_String(*message, line); }

void Append_Warning_Buffer(char** message, char* buffer) {
  if (buffer[0] == '\0') return;
  Append_Message(message, buffer);
  if (buffer[std::strlen(buffer) - 1] != '\n') Append_Message(message, "\n");
  buffer[0] = '\0';
}

void Sanitise_Keyword(const char* keyword, char (&out)[64]) {
  std::size_t n = 0;
  for (; keyword[n] != '\0' && n < 60; ++n) {
    const unsigned char c = static_cast<unsigned char>(keyword[n]);
    out[n] = c < 0x20 || c == 0x7F ? '?' : keyword[n];
  }
  if (keyword[n] != '\0') {
    out[n++] = '.';
    out[n++] = '.';
    out[n++] = '.';
  }
  out[n] = '\0';
}

void Refuse_Shortfall(char** message, AllocShortfall shortfall, char* heapless, std::size_t heapless_size) {
  char line[kShortfallLineSize];
  Format_Shortfall(line, sizeof line, "AMI_Init", shortfall);
  char* const before = *message;
  *message = Append_String(before, line);
  if (*message == before && heapless != nullptr && heapless_size > 0) {
    std::strncpy(heapless, line, heapless_size - 1);
    heapless[heapless_size - 1] = '\0';
  }
}

void Free_Model_Texts(AmiParamBranch root, char* params_out, char* message) {
  Free_AmiParamBranch(root);
  std::free(root.params);
  std::free(params_out);
  std::free(message);
}

}  // namespace corvane
