// TxModel: one transmitter instance, from AMI_Init to AMI_Close.
//
// Statistical flow (Init_TxModel): the channel's impulse response (column 0
// of the impulse matrix, row_size samples at sample_interval [s]) becomes a
// centred step of 2 x row_size samples, runs through the FIR (history cleared
// after the pass) and, sample by sample, through the output filter (history
// kept), and is differentiated back into column 0 from the step's second
// half. Aggressor columns are neither read nor written.
//
// Time-domain flow (GetWave_TxModel): each block runs in place through the
// FIR and then the output filter, both continuing from their state, so any
// cutting of a waveform into blocks gives the same output. The first block
// therefore starts from a cleared FIR history but from the output filter's
// state after the step pass. clock_times[0] = -1.0 ("no clocks").
//
// Settings: the root branch "corvane_q4_vtr_ami_tx" declares four integer
// parameters, in this order, each reached through its slot constant below:
// TXPRECURSOR (0), TXPOSTCURSOR (0), TXDIFFCTRL (12, swing index 0..15), PVT
// (0, corner 0..2). Init_TxModel
// applies the input string with Read_AmiParamBranch (its warnings start the
// message), then brings TXDIFFCTRL and PVT outside their ranges to the
// nearest end, one line each:
//   "**Warning** Value <given> for <name> is out of range <lo> to <hi>; using <used>.\n"
// and hands back Write_AmiParamBranch's text of the values in force, e.g.
//   (corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 0)(TXDIFFCTRL 12)(PVT 0))
//
// Samples per bit: the smallest n >= 0 with n >= bit_time / sample_interval
// - 0.5 (the ratio rounded to nearest, an exact half rounded down).
//
// Init_TxModel refuses (returns 0, does no signal work, appends one line
// "**Error** AMI_Init: ...\n" per fault to the message, naming the argument
// and its value):
//   - impulse_matrix null while row_size > 0;
//   - row_size < 0, or row_size > kMaxTxRowSize (2 x row_size step samples
//     must fit a 32-bit count);
//   - sample_interval not a finite number above 0; bit_time not finite;
//   - a ratio giving 0 samples per bit (ratio <= 0.5), or more than
//     kMaxTxSamplesPerBit (the FIR's history of 3 bits must fit a 32-bit
//     count);
//   - no heap storage for a block of the instance: the FIR's taps, write
//     position or history, the output filter and its coefficients, or the
//     step array. The line names the block and its size,
//       "**Error** AMI_Init: no storage for the FIR history (12000000000 bytes).\n"
//     and every block is taken through the non-fatal constructors
//     (base/soft_alloc.h), before any signal work, so nothing ends the
//     process and the impulse matrix is left as it was.
// row_size 0 leaves the matrix alone and succeeds. After a refusal the
// output string and message are still formed, and GetWave_TxModel returns 0.
//
// GetWave_TxModel refuses (returns 0, writes nothing) a null model, a model
// whose Init_TxModel failed, wave_size < 0, or wave null with wave_size > 0.
// A null clock_times is skipped. Allocates nothing.
//
// Instances share nothing: each owns its filters, parameters and texts.
#ifndef CORVANE_TX_TX_MODEL_H
#define CORVANE_TX_TX_MODEL_H

#include <cstdint>

#include "analog/le_filter.h"
#include "blocks/fir_filter.h"
#include "params/ami_param.h"

namespace corvane {

// The root branch name "corvane_q4_vtr_ami_tx": one constant text.
extern const char kTxRootName[];
// Slots of the four settings in the root branch's parameter array; the order
// is the order of the output parameter string.
inline constexpr int kTxSlotPreCursor = 0;   // TXPRECURSOR
inline constexpr int kTxSlotPostCursor = 1;  // TXPOSTCURSOR
inline constexpr int kTxSlotSwing = 2;       // TXDIFFCTRL
inline constexpr int kTxSlotCorner = 3;      // PVT
inline constexpr int kTxParamCount = 4;
inline constexpr long kMaxTxRowSize = 1073741823;       // INT_MAX / 2
inline constexpr long kMaxTxSamplesPerBit = 715827882;  // INT_MAX / 3

struct TxModel {
  LeFilter* output_filter;  // owned; null until the statistical flow builds it
  FirFilter fir;            // owns its three heap blocks; all null until built
  AmiParamBranch root;      // name kTxRootName (not a copy), count 4, params owned
  char* params_out;         // owned heap text, handed out through AMI_parameters_out
  char* message;            // owned heap text or null, handed out through msg
  int ready;                // 1 once Init_TxModel has succeeded
  // The refusal line when the heap could not even hold it in message; empty
  // otherwise. Part of the instance, so it needs no storage of its own.
  char heapless_message[192];
};

// The four settings as read from the root branch.
struct TxSettings {
  int pre_cursor;   // TXPRECURSOR [1/80 of the swing]
  int post_cursor;  // TXPOSTCURSOR [1/80 of the swing]
  int swing_index;  // TXDIFFCTRL
  int corner;       // PVT
};

// A fresh instance: root declared with the defaults, message null, no
// filters, not ready. Null when the heap cannot supply it.
TxModel* New_TxModel();

// The four values of the root branch, each from its slot.
TxSettings Read_TxSettings(AmiParamBranch root);

// Samples per bit for a ratio bit_time / sample_interval [samples]: 0 for a
// ratio of at most 0.5 (or NaN), kMaxTxSamplesPerBit + 1 for any count above
// kMaxTxSamplesPerBit.
std::int64_t Tx_Samples_Per_Bit(double ratio);

// The statistical flow and the output string; 1 on success, 0 on refusal.
// sample_interval and bit_time [s]; params_in may be null.
int Init_TxModel(TxModel* model, double* impulse_matrix, long row_size, double sample_interval,
                 double bit_time, const char* params_in);

// The time-domain flow over wave_size samples of wave, in place; 1 or 0.
int GetWave_TxModel(TxModel* model, double* wave, long wave_size, double* clock_times);

// The message to hand out through msg: heapless_message when set, else
// message (null when there is none).
char* TxModel_Message(TxModel* model);

// Releases the instance and everything it owns; null does nothing.
void Free_TxModel(TxModel* model);

}  // namespace corvane

#endif  // CORVANE_TX_TX_MODEL_H
