// One link run, from its options to the printed summary and the files:
// loading the model, checking the settings, building the channel, the two
// flows and the report.
#ifndef CORVANE_HOST_LINK_LINK_RUN_H
#define CORVANE_HOST_LINK_LINK_RUN_H

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/analysis/simulation.h"
#include "host/channels/terminations.h"
#include "host/link/link_options.h"
#include "host/models/ami_definition.h"
#include "host/models/ami_library.h"
#include "host/models/loaded_model.h"

namespace corvane::amisim {

// A refusal of the run; the text is the one-line reason.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Warnings about a model that loads but looks misused: given as the
// receiver (as_receiver) while it looks like a transmitter, or the other
// way round (by its .ibs Model_type, else by the Tx_ or Rx_ reserved
// parameters it declares), or whose AMI_Init output names another root
// than its .ami. One line each, empty when none.
std::vector<std::string> Model_Warnings(const LoadedModel& model, bool as_receiver,
                                        const std::string& init_params_out);

// Finds the library and .ami file (through the .ibs file's Executable line,
// relative to the .ibs file's folder, or as given), parses the .ami file and
// loads the library. Both files pass the text guards of
// host/models/text_input.h; the library must be an existing regular file
// with an ELF header before it is handed to the loader. Throws RunError.
LoadedModel Load_Model(const Options& options);

// AMI_parameters_in from the .ami defaults and the --set overrides, each
// checked: the name must be a Model_Specific (or reserved) In or InOut
// parameter and the value allowed by its type and format; supplied as
// Build_Parameters_In takes it. Throws RunError naming the parameter and the
// allowed values.
std::string Checked_Parameters_In(const AmiDefinition& def,
                                  const std::vector<std::pair<std::string, std::string>>& sets,
                                  const std::vector<std::pair<std::string, std::string>>& supplied = {});

// The models' on-die networks (Ts4file, a 4-port beside the .ami) and the
// ends they bring: the transmitter's network first in the channel's cascade
// and its stimulus behind Tx_R a leg, scaled by Tx_V; the receiver's last,
// terminated in Rx_R a leg. Without Tx_V the scale is 1, without Tx_R or
// Rx_R the end stays at 50 ohm a leg (Sdd21's own ends); Tx_V and Tx_R
// without a Ts4file of their model's are not used.
struct OnDieNetworks {
  std::vector<std::string> tx_files;  // before the channel
  std::vector<std::string> rx_files;  // after it
  std::optional<Terminations> ends;   // set when either model has a Ts4file
  bool joined[2] = {false, false};    // transmitter's, receiver's
  std::vector<std::string> notes;     // one line per network joined
  bool Empty() const { return tx_files.empty() && rx_files.empty(); }
};

// A Ts4file that is not there joins nothing and gets a note (the model
// still runs). tx: the transmitter; rx: the receiver or null. Values from the .ami, or
// the user's --set / --rx-set. Throws RunError naming the .ami file, the
// parameter's line and the fault for a value that is no resistance or
// scale.
OnDieNetworks Read_On_Die_Networks(const Options& options, const LoadedModel& tx, const LoadedModel* rx);

// The built-in line, the --impulse file or the Touchstone channel (with its
// aggressors), with the bit time and samples per bit in force; description:
// one line for the summary; channel_report, when given, receives the
// Touchstone channel's report lines. With on_die networks, they join the
// Touchstone cascade, or the built-in line or impulse response taken as a
// reflectionless line (Line_Network) of the impulse's length. Throws
// RunError, or TouchstoneError for a bad channel file.
LinkSetup Make_Link(const Options& options, std::string& description,
                    std::vector<std::string>* channel_report = nullptr,
                    const OnDieNetworks* on_die = nullptr);

// Workers of each parallel stage of the time-domain pipeline for --threads N
// (0: the cores, at most 8): none for 1, else (N - 2) / 2 and at least 1.
int Pipeline_Workers(int threads);

// The whole run; the summary goes to out, the progress bar (when enabled and
// err is a terminal) to err. Throws AmiModelFailure when the model itself
// fails (exit status 1), and RunError, AmiLoadError, OutputError or
// std::runtime_error with the reason for every fault of the input (status 2).
void Run_Amisim(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_LINK_LINK_RUN_H
