#include "host/link/exit_status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "host/models/ami_library.h"

namespace corvane::amisim {
namespace {

// The whole content of a temporary stream.
std::string Contents(std::FILE* f) {
  std::string text;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

TEST(ExitStatus, EachFaultIsOneLineAndItsStatus) {
  struct Case {
    const char* name;
    std::function<void()> body;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"returns", [] {}, 0, ""},
      {"model fails", [] { throw AmiModelFailure("AMI_Init returned 0"); }, 1,
       "amisim: AMI_Init returned 0\n"},
      {"bad input", [] { throw std::runtime_error("a.ibs: line 3: no [Model]"); }, 2,
       "amisim: a.ibs: line 3: no [Model]\n"},
      {"out of memory", [] { throw std::bad_alloc(); }, 2, "amisim: out of memory\n"},
      // A model's message with line feeds and control characters stays on one line.
      {"line feeds", [] { throw AmiModelFailure("first\nsecond\r\x01"); }, 1,
       "amisim: first\\nsecond\\r\\x01\n"},
  };
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(Run_With_Exit_Status(out, err, c.body), c.status) << c.name;
    EXPECT_EQ(Contents(err), c.err) << c.name;
    std::fclose(out);
    std::fclose(err);
  }
}

TEST(ExitStatus, TheReasonIsBoundedAndTheRunsOutputKept) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  const int status = Run_With_Exit_Status(out, err, [&] {
    std::fputs("model    fake\n", out);
    throw std::runtime_error(std::string(10000, 'x'));
  });
  EXPECT_EQ(status, 2);
  EXPECT_EQ(Contents(out), "model    fake\n");
  const std::string text = Contents(err);
  EXPECT_EQ(text.rfind("amisim: xxxx", 0), 0u);
  EXPECT_LT(text.size(), 4200u);
  EXPECT_NE(text.find("(10000 bytes in all)"), std::string::npos) << text.substr(4000);
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace corvane::amisim
