// Texts that models hand out, shown one way everywhere.
#include "host/models/text_input.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::amisim {
namespace {

TEST(ModelText, EscapedBoundedAndCutOnlyWhenCut) {
  struct Case {
    std::string text;
    std::size_t most;
    std::string shown;
  };
  const Case cases[] = {
      {"ready", 100, "ready"},
      {"ready\n", 100, "ready"},  // a trailing newline is not content: nothing cut
      {"two\nlines\r\n \t", 100, "two\\nlines"},
      {"tab\there\x1b[2J", 100, "tab\\there\\x1B[2J"},
      {std::string(10, 'x') + "\n", 10, std::string(10, 'x')},
      {std::string(12, 'x') + "\n", 10, std::string(10, 'x') + "... (12 bytes in all)"},  // of content
      {"", 100, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Model_Text(c.text, c.most), c.shown) << c.text;
}

}  // namespace
}  // namespace corvane::amisim
