// RxModel: one receiver instance, from AMI_Init to AMI_Close.
//
// Signal path: a continuous-time linear equaliser (CTLE) designed by
// Design_Peaking_Filter (unit DC gain, zero pair of CTLE_GAIN_DB at
// CTLE_FREQ, shape 0) and run by a RecursiveSection at the sample rate
// 1 / sample_interval; then, in the time-domain flow, a decision-feedback
// equaliser (DfeFilter) and clock recovery (ClockRecovery) on the equalised
// waveform.
//
// Statistical flow (Init_RxModel): column 0 of the impulse matrix and the
// aggressor columns 1 .. min(aggressors, kMaxRxAggressors) run through a CTLE
// from rest, in place. With the DFE on (DFE_MODE not "off", DFE_TAPS > 0) the
// equalised pulse response p[k] = sum_{j=0}^{N-1} h[k - j] dt (N samples per
// bit) gives the taps
//   tap_k = Q(-p[k0 + k N]),  k = 1 .. DFE_TAPS,  k0 = first index of max p
// Q: nearest multiple of DFE_TAP_RES, then limited to the multiples inside
// DFE_TAP_MIN .. DFE_TAP_MAX. They go into column 0 through the DFE block's
// statistical flow with tap scale dt: tap k adds tap_k / dt at the impulse's
// peak + k N, which moves the pulse response by tap_k over one unit interval
// and so cancels post-cursor k at k0 when k0 lies within N samples after the
// impulse's peak (always so for a pulse with one dominant peak). The column
// then holds the impulse of channel plus receiver; the taps are reported.
// At a ratio R = bit_time / sample_interval that is not whole (more than
// 1e-9 R from N) the same design runs on the bit time itself: the pulse
// response integrates h over R samples (the far end's sample in part), the
// cursors are read at the main cursor (refined to a fraction of a sample) +
// k R by linear interpolation, and each tap goes in at the impulse's peak
// (refined the same way) + k R, split between the two samples around it; so
// the returned response's timing follows the bit time, not N samples.
//
// Time-domain flow (GetWave_RxModel), in place, sample by sample in one
// loop: each sample through the CTLE, plus the DFE's feedback in force, then
// one step of the clock recovery on the sum. The feedback
//   f = 0 + q(tap_0) d_0 + ... + q(tap_(K-1)) d_(K-1),  q(t) = res floor(t / res)
// (a non-adapting copy of the DFE block on the decisions newest first) is
// formed at each clock instant and added to every sample after it up to and
// including the next one, so the unit interval centred on each data instant carries the feedback of
// the bits before it; the clock recovery slices, votes and steps its phase on
// the equalised waveform, and its decision history is the DFE's decisions.
// In the adaptive modes the DFE block runs once per bit on the slicer's error
// at the data instant (data sample - decision x data level, the level a
// running mean of |data sample|), so its least-mean-squares step drives the
// error's correlation with each past decision to 0. The clock recovery runs
// at N samples per bit with frequency offset ratio / N - 1 (ratio =
// bit_time / sample_interval), so a ratio that is not whole is tracked
// without phase steps. DFE modes: "off"; "fixed" (the statistical taps, never
// adapted); "auto" (starts from the statistical taps and adapts); "adapt"
// (starts from 0 and adapts). Every state lives in the instance, so any
// cutting of the waveform into blocks gives the same samples, clock times
// and taps.
//
// The data instant lies N / 2 samples (integer division) after the clock
// instant at a whole ratio, R / 2 samples otherwise.
//
// Clock times: one per clock instant, the data sampling instant minus half a
// unit interval (bit_time / 2), in seconds from the first sample of the first
// block, then -1.0. At most Rx_Clock_Capacity(wave_size) entries before the
// -1.0 (the block's bits, rounded up), so a host's buffer of one entry per bit
// plus one is never overrun; and by the end of any block at most one clock per
// whole bit of all samples so far. A clock instant beyond either bound (while
// the clock recovery acquires, its period can fall below a bit, and a block
// of 32 bits can hold 33 instants) waits in the instance and leads a later
// list. So every clock is reported once and in order, and the clocks reported
// by the end of a sample do not depend on how the waveform is cut. Up to
// kRxPendingClocks wait; further ones are dropped (the clock recovery's period
// is never shorter than (1 - CDR_STEP) of a bit, so only thousands of bits
// with the clock stepping earlier at every bit could reach that).
//
// Output strings: Init_RxModel hands back the In values in force (CTLE_FREQ
// as resolved from 0 = auto) followed by CDR_PHASE and the DFE taps in use;
// each GetWave_RxModel call hands back the Out values alone:
//   (corvane_ami_rx(CDR_PHASE p)(DFE_TAP1 t1)...(DFE_TAPn tn))
// with p the clock phase [UI] and t the taps as applied (quantised) [V].
//
// Init_RxModel refuses (returns 0, no signal work, one "**Error** AMI_Init:
// ...\n" line per fault): impulse_matrix null with row_size > 0; row_size < 0
// or > kMaxRxRowSize; sample_interval not finite above 0; bit_time not finite;
// a ratio giving fewer than kMinRxSamplesPerBit or more than
// kMaxRxSamplesPerBit samples per bit; a heap that cannot serve a block
// ("no storage for <block> (<bytes> bytes)", every block is built through
// its non-fatal constructor before any signal work). Neither AMI_Init nor
// AMI_GetWave ever ends the process. GetWave_RxModel refuses (returns 0,
// writes nothing) a null or not-ready model, wave_size < 0, or a null wave
// with wave_size > 0; a null clock_times or params_out is skipped.
#ifndef CORVANE_RX_RX_MODEL_H
#define CORVANE_RX_RX_MODEL_H

#include <cstddef>
#include <cstdint>

#include "analog/recursive_section.h"
#include "base/number_text.h"
#include "base/soft_alloc.h"
#include "blocks/clock_recovery.h"
#include "blocks/dfe_filter.h"
#include "blocks/dfe_monitor.h"
#include "params/ami_param.h"

namespace corvane {

extern const char kRxRootName[];  // "corvane_ami_rx"

inline constexpr int kMaxRxDfeTaps = 12;
inline constexpr int kMaxRxAggressors = 8;
inline constexpr long kMaxRxRowSize = 1073741823;
inline constexpr long kMinRxSamplesPerBit = 2;
inline constexpr long kMaxRxSamplesPerBit = 1048576;

// Positions of the parameters in the root branch.
enum RxParamSlot : int {
  RX_CTLE_FREQ = 0,  // real [Hz]; 0 = auto (kRxAutoFreqPerBitRate x bit rate)
  RX_CTLE_GAIN_DB,   // real [dB], 0 .. 30
  RX_DFE_MODE,       // string: off, fixed, auto, adapt
  RX_DFE_TAPS,       // integer, 0 .. kMaxRxDfeTaps
  RX_DFE_TAP_MIN,    // real [V]
  RX_DFE_TAP_MAX,    // real [V]
  RX_DFE_TAP_RES,    // real [V], > 0
  RX_DFE_GAIN,       // real, adaptation gain per bit, >= 0
  RX_CDR_MODE,       // string: off, fixed, auto, adapt
  RX_CDR_STEP,       // real [UI], 0 .. 0.25
  RX_CDR_LIMIT,      // integer, vote threshold limit, 0 .. 4096
  RX_CDR_PHASE,      // Out: real [UI]
  RX_DFE_TAP1,       // Out: reals [V], kMaxRxDfeTaps of them
  kRxParamCount = RX_DFE_TAP1 + kMaxRxDfeTaps,
};
inline constexpr int kRxInParamCount = RX_CDR_PHASE;

inline constexpr double kRxAutoFreqPerBitRate = 0.5;

struct RxSettings {
  double ctle_freq;  // [Hz], 0 = auto
  double ctle_gain_db;
  const char* dfe_mode;  // the parameter's text (not a copy)
  int dfe_taps;
  double tap_min, tap_max, tap_res, dfe_gain;
  const char* cdr_mode;
  double cdr_step;
  int cdr_limit;
};

// Clock instants that may wait for the next GetWave call's list.
inline constexpr int kRxPendingClocks = 8;

// One real Out parameter's text as GetWave last formed it, with the bits of
// the value it was formed from: a value that has not moved is not formatted
// again.
struct RxOutField {
  std::uint64_t bits;
  int valid;
  char text[kRealFieldSize];
};

// Room for GetWave's Out string: the root's name, then CDR_PHASE and up to
// kMaxRxDfeTaps taps, each "(NAME TEXT)" with a name of at most 15
// characters and a number text of less than kRealFieldSize.
inline constexpr std::size_t kRxWaveTextSize = 32 + (1 + kMaxRxDfeTaps) * (3 + 15 + kRealFieldSize);

struct RxModel {
  RecursiveSection ctle;                    // time-domain CTLE; arrays empty until built
  DfeFilter dfe;                            // taps null until built
  ClockRecovery cdr;                        // cells null until built
  int dfe_on;                               // 1 when the DFE runs in the time-domain flow
  int samples_per_bit;                      // N
  double sample_interval;                   // [s]
  double bit_time;                          // [s]
  double ratio;                             // bit_time / sample_interval
  double clock_shift;                       // reported clock = block's clock time + clock_shift [s]
  double feedback;                          // the DFE's feedback held until the next clock instant [V]
  double data_level;                        // running mean of |data sample| [V], the slicer's target
  DfeMonitor monitor;                       // restarts the adaptation when decisions stop following the input
  long long adaptation_restarts;            // restarts so far
  double pending_clocks[kRxPendingClocks];  // clocks that did not fit the lists so far, in order
  int pending_count;
  long long samples_seen;                     // GetWave samples so far
  long long clocks_reported;                  // clock times written so far
  AmiParamBranch root;                        // name kRxRootName, kRxParamCount params, owned
  char* params_out;                           // owned: Init's output string
  RxOutField wave_fields[1 + kMaxRxDfeTaps];  // CDR_PHASE, then the taps
  char wave_text[kRxWaveTextSize];            // the latest GetWave's output string
  char* message;                              // owned heap text or null
  int ready;
};

// A fresh instance with the defaults; null when the heap cannot supply it.
RxModel* New_RxModel();
RxSettings Read_RxSettings(AmiParamBranch root);
// Samples per bit for a ratio: ceil(ratio - 0.5), 0 for a ratio <= 0.5 or
// NaN, kMaxRxSamplesPerBit + 1 for anything above kMaxRxSamplesPerBit.
std::int64_t Rx_Samples_Per_Bit(double ratio);
// Entries a GetWave call on wave_size samples may write before its -1.0.
long Rx_Clock_Capacity(const RxModel* model, long wave_size);
// The CTLE design frequency in force [Hz] for a setting and bit time [s].
double Rx_Ctle_Freq(double setting, double bit_time);
// Designs the CTLE into section (Init_RecursiveSection first); a heap that
// cannot serve it ends in Fatal_Error (for tests and tools).
void Build_Rx_Ctle(RecursiveSection* section, double freq, double gain_db, double sample_interval);
// The same without the fatal path, with the state made at rest, so running
// allocates nothing: 1, or 0 with *shortfall naming the block (the section
// stays releasable by Free_Rx_Ctle).
int Try_Build_Rx_Ctle(RecursiveSection* section, double freq, double gain_db, double sample_interval,
                      AllocShortfall* shortfall);
void Free_Rx_Ctle(RecursiveSection* section);
// tap = the multiple of res nearest to value, then the nearest multiple of
// res inside tap_min .. tap_max (0 when none lies inside).
double Quantise_Rx_Tap(double value, double tap_min, double tap_max, double res);

int Init_RxModel(RxModel* model, double* impulse_matrix, long row_size, long aggressors,
                 double sample_interval, double bit_time, const char* params_in);
int GetWave_RxModel(RxModel* model, double* wave, long wave_size, double* clock_times, char** params_out);
void Free_RxModel(RxModel* model);

}  // namespace corvane

#endif  // CORVANE_RX_RX_MODEL_H
