// The receiver in an amisim run (--rx): loading it like the transmitter,
// its statistical flow on the transmitter's returned impulse response, its
// time-domain flow on the channel's output, and its files and summary.
#ifndef CORVANE_TOOLS_AMISIM_RECEIVER_RUN_H
#define CORVANE_TOOLS_AMISIM_RECEIVER_RUN_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/analysis/receiver_flow.h"
#include "host/analysis/simulation.h"
#include "host/analysis/statistical_eye.h"
#include "host/cli/amisim_run.h"
#include "host/cli/command_line.h"

namespace corvane::amisim {

struct ReceiverRun {
  LoadedModel model;
  std::string params_in;
  std::unique_ptr<ReceiverFlow> flow;
  std::vector<std::uint8_t> bits;  // the bits the transmitter was sent
  double start_time = 0.0;         // [s] first sampling instant counted
  std::optional<ReceiverTimeDomain> td;
  std::optional<StatEyeResult> stat_eye;  // of the receiver's returned pulse
};

// Null without --rx. Loads the receiver, checks its --rx-set values and runs
// its AMI_Init on the transmitter's returned impulse response. Throws RunError.
std::unique_ptr<ReceiverRun> Open_Receiver(const Options& options, const LinkSimulation& sim);

// Hooks the receiver onto the channel's output of spec; tx_ignore_bits [bits]
// of transmitter output, the channel's memory and the receiver's Ignore_Bits
// are left out of its counts.
void Attach_Receiver(ReceiverRun& rx, TimeDomainSpec& spec, const Options& options,
                     const LinkSimulation& sim);

// After the time domain: completes the receiver's analysis.
void Finish_Receiver(ReceiverRun& rx);

// The statistical eye at the BER target of the pulse the receiver returned
// (channel, transmitter, CTLE and the DFE's cancellation at the main cursor),
// with the run's noise and jitter; crosstalk is not passed through the
// receiver. Throws RunError when the analysis refuses the pulse.
void Analyse_Receiver_Eye(ReceiverRun& rx, const StatEyeOptions& options, const LinkSimulation& sim);

}  // namespace corvane::amisim

#endif  // CORVANE_TOOLS_AMISIM_RECEIVER_RUN_H
