// One link run, from its options to the printed summary and the files:
// loading the model, checking the settings, building the channel, the two
// flows and the report.
#ifndef CORVANE_HOST_LINK_LINK_RUN_H
#define CORVANE_HOST_LINK_LINK_RUN_H

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/analysis/simulation.h"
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

// The built-in line, the --impulse file or the Touchstone channel (with its
// aggressors), with the bit time and samples per bit in force; description:
// one line for the summary; channel_report, when given, receives the
// Touchstone channel's report lines. Throws RunError, or TouchstoneError for
// a bad channel file.
LinkSetup Make_Link(const Options& options, std::string& description,
                    std::vector<std::string>* channel_report = nullptr);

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
