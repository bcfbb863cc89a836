// The receiver's options on amisim's command line, and its refusals.
#include "host/cli/receiver_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cli/command_line.h"

namespace corvane::amisim {
namespace {

Options Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "amisim");
  return Parse_Command_Line(static_cast<int>(args.size()), args.data());
}

TEST(ReceiverOptions, IbsOrLibraryAndAmiWithSettings) {
  Options o = Parse(
      {"--rx", "r.ibs", "--rx-model", "rx2", "--rx-set", "DFE_TAPS=4", "--rx-set=DFE_MODE=\"off\"", "t.ibs"});
  EXPECT_EQ(o.ibs_file, "t.ibs");
  EXPECT_EQ(o.rx_ibs_file, "r.ibs");
  EXPECT_EQ(o.rx_model_name, "rx2");
  ASSERT_EQ(o.rx_sets.size(), 2u);
  EXPECT_EQ(o.rx_sets[0], (std::pair<std::string, std::string>{"DFE_TAPS", "4"}));
  EXPECT_EQ(o.rx_sets[1], (std::pair<std::string, std::string>{"DFE_MODE", "off"}));
  EXPECT_TRUE(o.sets.empty());
  o = Parse({"--rx", "r.so", "r.ami", "lib.so", "lib.ami"});
  EXPECT_EQ(o.rx_library, "r.so");
  EXPECT_EQ(o.rx_ami_file, "r.ami");
  EXPECT_EQ(o.library, "lib.so");
  EXPECT_TRUE(o.rx_ibs_file.empty());
  EXPECT_THROW(Parse({"t.ibs", "--rx", "r.so"}), UsageError);
  EXPECT_THROW(Parse({"--rx-set", "DFE_TAPS", "t.ibs"}), UsageError);
}

// Without --rx there is no receiver; with one, a value its .ami refuses
// stops the run naming --rx-set and the allowed values.
TEST(ReceiverOptions, SettingsAreCheckedAgainstTheReceiversAmiFile) {
  Options o;
  o.ibs_file = std::string(CORVANE_BINARY_DIR) + "/corvane_q4_vtr_ami_tx.ibs";
  o.rx_ibs_file = std::string(CORVANE_BINARY_DIR) + "/corvane_ami_rx.ibs";
  o.rx_sets = {{"DFE_TAPS", "40"}};
  o.bits = 100;
  try {
    Run_Amisim(o, stdout, stderr);
    FAIL() << "accepted";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), "receiver: --rx-set DFE_TAPS=40: out of range (allowed: 0 to 12)");
  }
  o.rx_sets = {{"CDR_PHASE", "0.5"}};
  EXPECT_THROW(Run_Amisim(o, stdout, stderr), RunError);
}

}  // namespace
}  // namespace corvane::amisim
