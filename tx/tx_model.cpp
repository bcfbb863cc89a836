#include "tx/tx_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "ami/init_checks.h"
#include "ami/model_message.h"
#include "ami/setting_limits.h"
#include "base/soft_alloc.h"
#include "params/param_reader.h"
#include "params/param_writer.h"
#include "tx/step_conversion.h"
#include "tx/tx_taps.h"

namespace corvane {

extern const char kTxRootName[] = "corvane_q4_vtr_ami_tx";

namespace {

// Waveform samples per pass of GetWave_TxModel: every count fits an int, and
// the setup of a pass (loading the filters' state) is small beside it.
constexpr long kGetWaveChunk = 4096;

// The limits are the same where long has 32 bits (64-bit Windows) as where
// it has 64: each is a long on both, and the counts they bound fit an int.
static_assert(kMaxTxRowSize <= std::numeric_limits<int>::max() / 2);
static_assert(kMaxTxSamplesPerBit <= std::numeric_limits<int>::max() / 3);
static_assert(kMaxTxRowSize <= 2147483647L && kMaxTxSamplesPerBit <= 2147483647L);

// count samples in place through the FIR (history kept) and then the output
// filter. The FIR feeds the filter sample by sample inside the filter's loop,
// where its work hides under the recursion's chain of dependent operations;
// every output equals that of the FIR over the whole block followed by the
// filter over it.
void Run_Tx_Chain(TxModel* model, double* samples, int count) {
  const FirFilter fir = model->fir;
  int pos = *fir.write_pos;
  int t = 0;
  Run_LeFilter_Stream([&] { return Step_FirFilter(fir, &pos, samples[t++]); }, count, model->output_filter,
                      samples);
  *fir.write_pos = pos;
}

// What AMI_Init serves: 2 x row_size step samples and the FIR's history of
// 3 bits must each fit a 32-bit count.
constexpr InitLimits kTxInitLimits{kMaxTxRowSize,
                                   " (the step of 2 x row_size samples must fit a 32-bit count)",
                                   1,
                                   kMaxTxSamplesPerBit,
                                   nullptr,
                                   RealSpelling::kPortable};

// Every setting a table or filter is indexed by, within its table.
constexpr SettingLimit kTxSettingLimits[] = {
    {kTxSlotSwing, SettingKind::kInteger, 0, kTxSwingIndices - 1, 0},
    {kTxSlotCorner, SettingKind::kInteger, 0, kTxCorners - 1, 0},
};

// A refusal for want of storage: one line naming the block and its size.
// When the heap cannot even hold that line, it goes to the instance's own
// fixed buffer, which AMI_Init then hands out as the message.
void Refuse_Tx_Shortfall(TxModel* model, AllocShortfall shortfall) {
  Refuse_Shortfall(&model->message, shortfall, model->heapless_message, sizeof model->heapless_message);
}

// Steps of the statistical flow once the arguments are known to be servable:
// taps and FIR, output filter, step pass, impulse back into column 0. Every
// block is taken through the non-fatal constructors before any signal work,
// so a refusal for want of storage leaves the impulse matrix untouched and
// every block taken so far owned by the instance, for Free_TxModel.
int Run_Statistical_Flow(TxModel* model, TxSettings settings, double* impulse, int row_size,
                         double sample_interval, double bit_time, int samples_per_bit) {
  AllocShortfall shortfall{nullptr, 0};
  double taps[kTxTaps];
  Tx_Tap_Weights(Tx_Swing(settings.corner, settings.swing_index), settings.pre_cursor, settings.post_cursor,
                 taps);
  if (Try_New_FirFilter(samples_per_bit, kTxTaps, -1, taps, &model->fir, &shortfall) == 0) {
    Refuse_Tx_Shortfall(model, shortfall);
    return 0;
  }
  model->output_filter = Try_New_LeFilter(1.0 / bit_time, samples_per_bit, 1.0, settings.corner, &shortfall);
  if (model->output_filter == nullptr || Try_Build_LeFilter(model->output_filter, &shortfall) == 0) {
    Refuse_Tx_Shortfall(model, shortfall);
    return 0;
  }

  const int step_length = 2 * row_size;
  double* step = nullptr;
  if (row_size > 0) {
    // Not cleared: Impulse_To_Step writes every sample.
    step = static_cast<double*>(std::malloc(static_cast<std::size_t>(step_length) * sizeof(double)));
    if (step == nullptr) {
      Note_Shortfall(&shortfall, "the step array", static_cast<std::uint64_t>(step_length), sizeof(double));
      Refuse_Tx_Shortfall(model, shortfall);
      return 0;
    }
    Impulse_To_Step(step, impulse, row_size, sample_interval);
    Run_Tx_Chain(model, step, step_length);
    Step_To_Impulse(impulse, step, row_size, sample_interval);
  }
  // The FIR's reset after the step pass. Its history was all +0.0 when built
  // and the pass wrote only its first min(step_length, history_length)
  // slots, from position 0: clearing those and the position gives exactly
  // the state of a full reset, without writing the rest of a history that a
  // long bit (up to 3 x kMaxTxSamplesPerBit samples) makes far longer than
  // the step. Those pages stay untouched until the waveform reaches them.
  const int written = std::min(step_length, model->fir.history_length);
  std::fill(model->fir.history, model->fir.history + written, 0.0);
  *model->fir.write_pos = 0;
  std::free(step);
  return 1;
}

}  // namespace

TxModel* New_TxModel() {
  TxModel* model = static_cast<TxModel*>(std::calloc(1, sizeof(TxModel)));
  if (model == nullptr) return nullptr;
  AmiParam* params = static_cast<AmiParam*>(std::calloc(kTxParamCount, sizeof(AmiParam)));
  if (params == nullptr) {
    std::free(model);
    return nullptr;
  }
  const auto declare = [params](int slot, const char* name, std::int32_t default_value) {
    params[slot].name = name;
    params[slot].type = AMI_TYPE_INT;
    params[slot].value.integer = default_value;
  };
  declare(kTxSlotPreCursor, "TXPRECURSOR", 0);
  declare(kTxSlotPostCursor, "TXPOSTCURSOR", 0);
  declare(kTxSlotSwing, "TXDIFFCTRL", 12);
  declare(kTxSlotCorner, "PVT", 0);
  model->root = AmiParamBranch{kTxRootName, kTxParamCount, params};
  model->output_filter = nullptr;
  model->message = nullptr;
  model->params_out = nullptr;
  model->ready = 0;
  return model;
}

TxSettings Read_TxSettings(AmiParamBranch root) {
  return TxSettings{root.params[kTxSlotPreCursor].value.integer, root.params[kTxSlotPostCursor].value.integer,
                    root.params[kTxSlotSwing].value.integer, root.params[kTxSlotCorner].value.integer};
}

std::int64_t Tx_Samples_Per_Bit(double ratio) { return Samples_Per_Bit(ratio, kMaxTxSamplesPerBit); }

int Init_TxModel(TxModel* model, double* impulse_matrix, long row_size, double sample_interval,
                 double bit_time, const char* params_in) {
  // The reader starts the message afresh; New_TxModel left it null.
  if (params_in != nullptr) Read_AmiParamBranch(params_in, model->root, &model->message);
  Limit_Settings(model->root.params, kTxSettingLimits, static_cast<int>(std::size(kTxSettingLimits)),
                 &model->message);

  const TxSettings settings = Read_TxSettings(model->root);
  int samples_per_bit = 0;
  int ok = Check_Init_Arguments(kTxInitLimits, impulse_matrix, row_size, sample_interval, bit_time,
                                &samples_per_bit, &model->message);
  if (ok != 0) {
    ok = Run_Statistical_Flow(model, settings, impulse_matrix, static_cast<int>(row_size), sample_interval,
                              bit_time, samples_per_bit);
  }
  model->params_out = Write_AmiParamBranch(model->root);
  model->ready = ok;
  return ok;
}

int GetWave_TxModel(TxModel* model, double* wave, long wave_size, double* clock_times) {
  if (model == nullptr || model->ready == 0 || wave_size < 0 || (wave == nullptr && wave_size > 0)) return 0;
  for (long done = 0; done < wave_size;) {
    const int count = static_cast<int>(std::min(wave_size - done, kGetWaveChunk));
    Run_Tx_Chain(model, wave + done, count);
    done += count;
  }
  if (clock_times != nullptr) clock_times[0] = -1.0;
  return 1;
}

char* TxModel_Message(TxModel* model) {
  return model->heapless_message[0] != '\0' ? model->heapless_message : model->message;
}

void Free_TxModel(TxModel* model) {
  if (model == nullptr) return;
  if (model->output_filter != nullptr) Free_LeFilter(model->output_filter);
  Free_FirFilter(model->fir);
  Free_Model_Texts(model->root, model->params_out, model->message);
  std::free(model);
}

}  // namespace corvane
