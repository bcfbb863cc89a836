// The dispatcher: each command word reaches its own front-end (its manual
// page names it), a spelling variant reaches the same one, and any other
// first word is a single link run's command line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/common/text_files.h"

namespace corvane::amisim {
namespace {

using corvane::testing_util::CommandOutput;
using corvane::testing_util::Lines;

// The second line of the manual page: "       amisim COMMAND - what it does".
std::string Name_Line(const std::string& args) {
  const std::vector<std::string> lines =
      Lines(CommandOutput(std::string(AMISIM_EXE) + " " + args + " 2>&1 </dev/null"));
  return lines.size() > 1 ? lines[1] : "";
}

TEST(Dispatcher, EachCommandWordReachesItsOwnFrontEnd) {
  const std::pair<const char*, const char*> cases[] = {
      {"--help", "amisim - stand-in channel simulator"},
      {"sweep --help", "amisim sweep - "},
      {"optimise --help", "amisim optimise - "},
      {"optimize --help", "amisim optimise - "},
      {"sweep-merge --help", "amisim sweep-merge - "},
      {"check --help", "amisim check - "},
      // A first word that is no command: the single run reads it (and its
      // --help wins over the missing model).
      {"sweeps --help", "amisim - stand-in channel simulator"},
  };
  for (const auto& [args, name] : cases) {
    const std::string line = Name_Line(args);
    EXPECT_EQ(line.find(std::string("       ") + name), 0u) << args << ": " << line;
  }
  EXPECT_EQ(CommandOutput(std::string(AMISIM_EXE) + " --version"), "amisim " CORVANE_VERSION "\n");
  // A command word later on the line is no command: here the model's file,
  // refused in one line.
  const std::vector<std::string> refusal =
      Lines(CommandOutput(std::string(AMISIM_EXE) + " --bits 10 sweep 2>&1 </dev/null"));
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(refusal[0].rfind("amisim: ", 0), 0u) << refusal[0];
  EXPECT_NE(refusal[0].find("sweep"), std::string::npos) << refusal[0];
  // A first word near a command's name, and no file: that command mistyped,
  // not a library's path.
  for (const auto& [word, meant] :
       {std::pair{"chek", "check"}, std::pair{"swep", "sweep"}, std::pair{"optimse", "optimise"},
        std::pair{"sweep-merg", "sweep-merge"}}) {
    const std::string typo = CommandOutput(std::string(AMISIM_EXE) + " " + word + " " +
                                           CORVANE_BINARY_DIR "/corvane_q4_vtr_ami_tx.ibs 2>&1");
    EXPECT_EQ(typo, std::string("amisim: unknown command ") + word + "; did you mean " + meant +
                        "? (see amisim --help)\n");
  }
}

}  // namespace
}  // namespace corvane::amisim
