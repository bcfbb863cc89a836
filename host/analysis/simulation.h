// The two flows of a channel simulator around one Tx AMI model instance.
//
// Statistical: AMI_Init gets the channel's impulse response; with
// Init_Returns_Impulse True, the returned column is the impulse response of
// channel plus transmitter ("link"). With Init_Returns_Impulse False and
// AMI_GetWave, the transmitter's response is found through AMI_GetWave (a
// step, differentiated: getwave_response.h) and the link is the channel
// after it, so that every flow (the pulse, the eye centre, the time-domain
// window, a receiver's input) lines up on what the model really does. Both
// are turned into pulse responses and analysed (cursors, ISI,
// peak-distortion eye).
//
// Time domain: a PRBS of +-0.5 per bit, spb samples per bit, goes in blocks of
// block_samples through AMI_GetWave (the transmitter's output), then through
// the channel by FFT overlap-add, into the eye diagram. Bits are counted in
// the eye once the channel's whole memory lies after the first Ignore_Bits
// bits of the model's output. A model without AMI_GetWave is stood in for by
// the link impulse response of AMI_Init, as hosts do. Jitter moves the
// stimulus's edges (or, per decision, the instants each bit is read at) and
// noise is added after the channel and the crosstalk (impairments.h).
//
// Aggressors: their paths are the aggressor columns of the victim's impulse
// matrix; each has its own model instance, whose AMI_Init gets the path as
// its column 0. In the time domain each sends its own PRBS (the victim's
// order, register seeded with 2k + 1 for aggressor k = 1, 2, ...) on the
// victim's bit clock, its bits ahead by its skew, so that the victim samples
// the aggressor's pulse response at its own phase plus the skew (as the
// statistical flow does): with lag = -round(skew spb) samples and first =
// max(0, ceil(lag / spb)) + 1, sample i of the aggressor's stimulus is bit
// floor((i - lag) / spb) + first of its sequence. That goes
// through its AMI_GetWave and its path, and the sum is added to the victim's
// waveform before the eye (the channel's transforms then run on the caller's
// thread).
#ifndef CORVANE_HOST_ANALYSIS_SIMULATION_H
#define CORVANE_HOST_ANALYSIS_SIMULATION_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/analysis/eye_diagram.h"
#include "host/analysis/pulse.h"
#include "host/models/ami_definition.h"
#include "host/models/ami_library.h"
#include "host/stimulus/impairments.h"

namespace corvane::amisim {

// A crosstalk path into the victim's receiver, driven by its own instance of
// the transmitter model (AMI_parameters_in: LinkSetup::aggressor_params_in).
struct AggressorSetup {
  std::string label;
  std::vector<double> channel;  // path impulse response [V/s], as long as the victim's
  double skew_ui = 0.0;  // its pulse is sampled this much after the victim's phase (its bits lead) [UI]
};

struct LinkSetup {
  double bit_time = 100e-12;               // T [s]
  int samples_per_bit = 32;                // sample interval T / spb
  std::vector<double> channel;             // impulse response [V/s], at least 8 samples
  std::vector<AggressorSetup> aggressors;  // the aggressor columns of the victim's impulse matrix
  std::string aggressor_params_in;
};

// An aggressor's path through its transmitter, and its pulse response's
// peak-to-peak at the victim's sampling phase k0 + o plus its skew s: with
// data of +-0.5,
//   sum_m |p_x[k0 + o + round(s spb) + m spb]|  over every m the pulse reaches.
struct CrosstalkResult {
  std::string label;
  std::vector<double> link_impulse;  // [V/s]: the aggressor model's returned column (the path's without one)
  std::vector<double> link_pulse;    // [V]
  double peak_to_peak = 0.0;         // [V]
};

struct StatisticalResult {
  std::vector<double> channel_impulse;  // [V/s]
  std::vector<double>
      link_impulse;  // [V/s]: the model's returned column (the channel's when the model returns none)
  std::vector<double> channel_pulse;       // [V]
  std::vector<double> link_pulse;          // [V]
  std::vector<CrosstalkResult> crosstalk;  // one per aggressor, on the victim's grid
  PulseMetrics channel;
  PulseMetrics link;
  bool link_from_model = false;     // Init_Returns_Impulse True
  bool link_from_get_wave = false;  // Init_Returns_Impulse False: the response through AMI_GetWave
  std::string params_in;
  std::string params_out;
  bool params_out_null = false;
  std::string message;
};

struct TimeDomainSpec {
  int prbs_order = 15;        // 7, 9, 11, 13, 15, 20, 23 or 31
  long bits = 100000;         // bits simulated
  long block_samples = 1024;  // samples per AMI_GetWave call
  long ignore_bits = 0;       // bits of model output that the eye must not depend on
  long excerpt_bits = 200;    // bits kept as a waveform excerpt
  int eye_rows = 256;
  int sub_columns = 4;
  // Pipeline threads beside the caller's (which drives the stimulus and
  // AMI_GetWave): `workers` for the channel's transforms, one that adds their
  // segments up in order, and `workers` that count the eye. 0: everything on
  // the caller's thread. Results are the same bit for bit.
  int workers = 0;
  std::function<void(double)> progress;  // called with the fraction done; may be empty
  Impairments impairments;  // jitter on the stimulus edges (or per decision), noise at the receiver
  // 2 NRZ, 4 PAM4 (symbols of BitStream, slicers at 0 and +-2/3 of the middle
  // of the outer eyes' levels at the statistical best phase: 0, +-p0 / 3).
  int levels = 2;
  std::vector<double> pam4_thresholds;  // [V], the three slicers, ascending; empty for those above
  // Non-zero: independent equiprobable bits drawn from this seed instead of
  // the PRBS (the statistical eye's data; a PRBS's first bits after its seed
  // are far from random), for the aggressors from this seed plus 1000003 k.
  std::uint64_t random_bits_seed = 0;
  // The waveform at the channel's output, in order, for a receiver (called
  // where the eye is fed without workers; with workers on a thread of its
  // own behind a bounded queue, in blocks cut elsewhere, all of it before
  // the run returns); may be empty.
  std::function<void(const double*, std::size_t)> receiver_input;
};

struct TimeDomainResult {
  EyeOpening eye;
  long first_bit = 0;  // first bit counted in the eye
  bool used_get_wave = false;
  // Histogram: rows x columns, row r from v_min up at r * columns + c; column c
  // at time (c / sub_columns - spb) dt from the eye centre.
  std::vector<std::uint32_t> counts;
  int rows = 0;
  int columns = 0;
  double v_min = 0.0;                     // [V]
  double v_max = 0.0;                     // [V]
  std::vector<double> opening;            // per sample column, 2 spb + 1 [V]
  long centre = 0;                        // sample index of bit 0's eye centre
  long excerpt_start = 0;                 // first sample of the excerpt
  std::vector<double> excerpt_tx;         // model output [V] (the stimulus without GetWave)
  std::vector<double> excerpt_rx;         // after the channel [V]
  double seconds = 0.0;                   // wall time of the run
  std::vector<std::uint64_t> errors;      // per sample column, as EyeDiagram::errors() (symbols)
  std::vector<std::uint64_t> bit_errors;  // per sample column, as EyeDiagram::bit_errors()
};

class LinkSimulation {
 public:
  // Calls AMI_Init (throws AmiLoadError when the model refuses) and runs the
  // statistical analysis.
  LinkSimulation(const AmiLibrary& lib, const AmiDefinition& def, const std::string& params_in,
                 LinkSetup setup);

  const StatisticalResult& statistical() const { return stat_; }
  const LinkSetup& setup() const { return setup_; }
  double sample_interval() const { return setup_.bit_time / setup_.samples_per_bit; }

  // Drives AMI_GetWave over the whole stimulus; call at most once per
  // simulation (the model's state runs on from one call to the next). Throws
  // AmiModelFailure naming the first sample (counted over the whole
  // stimulus) when the model's output is not finite.
  TimeDomainResult Run_Time_Domain(const TimeDomainSpec& spec);

 private:
  LinkSetup setup_;
  StatisticalResult stat_;
  std::unique_ptr<AmiInstance> instance_;
  std::vector<std::unique_ptr<AmiInstance>> aggressor_instances_;
  bool get_wave_exists_ = false;
};

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_ANALYSIS_SIMULATION_H
