// Fuzz target: arbitrary bytes as the simulator's input parameter string of
// one model, the row of kModels that CORVANE_FUZZ_MODEL names (one target per
// model, see CMakeLists.txt).
//
// Each input runs one whole instance: AMI_Init over a short impulse response
// at 8 samples per bit with one aggressor column, two AMI_GetWave blocks,
// AMI_Close. Besides the sanitizers' findings, the run stops on any broken
// promise of the interface: a failed AMI_Init, a missing output string or
// one that does not report the settings in their ranges, a null message or
// one that is neither warning lines nor the one no-warnings line, a null
// output string after GetWave, a non-finite output, an aggressor column touched by
// a transmitter or left as it was by a receiver, a clock list longer than
// its bound (a transmitter's: none before the -1) or not ended by -1, a write
// past it, or a receiver's Out parameters missing after GetWave.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "corvane_ami.h"
#include "fuzz/warning_text.h"

namespace {

constexpr long kAggressors = 1;
constexpr double kSampleInterval = 1.0e-12;  // [s]
constexpr double kBitTime = 8.0e-12;         // [s]: 8 samples per bit
constexpr long kSamplesPerBit = 8;

[[noreturn]] void Broken(const char* what, const char* text) {
  std::fprintf(stderr, "broken promise: %s\n%s\n", what, text != nullptr ? text : "(null)");
  std::abort();
}

// The transmitter's output string reports the four settings, each in the
// range the model can serve.
void Check_Tx_Params_Out(const char* params_out) {
  int pre = 0;
  int post = 0;
  int diff = 0;
  int pvt = 0;
  char close = 0;
  if (std::sscanf(params_out,
                  "(corvane_q4_vtr_ami_tx(TXPRECURSOR %d)(TXPOSTCURSOR %d)(TXDIFFCTRL %d)(PVT %d)%c", &pre,
                  &post, &diff, &pvt, &close) != 5 ||
      close != ')') {
    Broken("output parameter string malformed", params_out);
  }
  if (diff < 0 || diff > 15 || pvt < 0 || pvt > 2) Broken("setting out of range in force", params_out);
}

// The receiver's settings in force are inside the ranges the model serves.
void Check_Rx_Params_Out(const char* params_out) {
  double freq = 0.0;
  double gain = 0.0;
  if (std::sscanf(params_out, "(corvane_ami_rx(CTLE_FREQ %lf)(CTLE_GAIN_DB %lf)", &freq, &gain) != 2)
    Broken("output parameter string malformed", params_out);
  if (!(freq > 0.0) || !(gain >= 0.0 && gain <= 30.0))
    Broken("CTLE setting out of range in force", params_out);
  // DFE_TAPS follows DFE_MODE's text, which may hold anything (even a copy
  // of this element): one occurrence, followed by DFE_TAP_MIN, is in range.
  bool taps_in_range = false;
  for (const char* at = std::strstr(params_out, "(DFE_TAPS "); at != nullptr && !taps_in_range;
       at = std::strstr(at + 1, "(DFE_TAPS ")) {
    int n = -1;
    int used = 0;
    if (std::sscanf(at, "(DFE_TAPS %d)%n", &n, &used) == 1 && used > 0 &&
        std::strncmp(at + used, "(DFE_TAP_MIN ", 13) == 0 && n >= 0 && n <= 12) {
      taps_in_range = true;
    }
  }
  if (!taps_in_range) Broken("DFE_TAPS out of range in force", params_out);
}

// What one model promises for this run.
struct FuzzModel {
  long rows;                              // impulse response length [samples]
  void (*check_params_out)(const char*);  // the output string of AMI_Init, not null
  bool receiver;      // equalises the aggressor, lists a clock per bit, hands back Out parameters
  long wave_samples;  // the stimulus, cut into two blocks at cut
  long cut;
  const char* wave_out_prefix;  // a receiver's Out string after GetWave starts so
};

constexpr FuzzModel kModels[] = {
    {24, Check_Tx_Params_Out, false, 40, 13, nullptr},
    {64, Check_Rx_Params_Out, true, 200, 37, "(corvane_ami_rx(CDR_PHASE "},
};
constexpr const FuzzModel& kModel = kModels[CORVANE_FUZZ_MODEL];

void Check_Finite(const double* samples, std::size_t count, const char* what) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) Broken(what, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> params_in(data, data + size);
  params_in.push_back('\0');

  // Column 0: a decaying channel pulse [V/s]; column 1: an aggressor, a ramp
  // a transmitter must leave untouched, or a spike a receiver equalises.
  const long rows = kModel.rows;
  std::vector<double> impulse(static_cast<std::size_t>(rows * (kAggressors + 1)));
  for (long k = 0; k < rows; ++k) {
    impulse[static_cast<std::size_t>(k)] = 1.0e11 * std::exp(-0.3 * static_cast<double>(k));
    impulse[static_cast<std::size_t>(rows + k)] =
        kModel.receiver ? (k == 3 ? 1.0e10 : 0.0) : 0.25 * static_cast<double>(k);
  }
  const std::vector<double> aggressor(impulse.begin() + rows, impulse.end());

  char* params_out = nullptr;
  char* message = nullptr;
  void* instance = nullptr;
  const long init = AMI_Init(impulse.data(), rows, kAggressors, kSampleInterval, kBitTime, params_in.data(),
                             &params_out, &instance, &message);
  if (init != 1) Broken("AMI_Init refused valid timing", message);
  if (instance == nullptr) Broken("no instance", nullptr);
  if (params_out == nullptr) Broken("null output parameter string", nullptr);
  kModel.check_params_out(params_out);
  // Never null (hosts decode it without a check): the warnings, or one line
  // saying there were none.
  if (message == nullptr) Broken("null message", nullptr);
  const char* const none = std::strstr(message, ": AMI_Init done, no warnings.\n");
  const bool no_warnings = none != nullptr && std::strchr(message, '\n') == none + 29 && none[30] == '\0';
  if (!no_warnings && !corvane::fuzz::Is_Warning_Text(message, params_in.data()))
    Broken("message is neither warning text nor the no-warnings line", message);
  Check_Finite(impulse.data(), impulse.size(), "non-finite impulse response");
  if (kModel.receiver) {
    if (impulse[static_cast<std::size_t>(rows + 3)] == 1.0e10)
      Broken("aggressor column not equalised", nullptr);
  } else if (std::memcmp(aggressor.data(), impulse.data() + rows, aggressor.size() * sizeof(double)) != 0) {
    Broken("aggressor column changed", nullptr);
  }

  // NRZ at +-0.5 in two blocks of different sizes; each clock list gets its
  // bound (a receiver's: whole bits rounded up, plus 2), the terminator and
  // one slot that must stay as it was.
  std::vector<double> wave(static_cast<std::size_t>(kModel.wave_samples));
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = ((i / 8) % 3 == 1) ? -0.5 : 0.5;
  for (int block = 0; block < 2; ++block) {
    const long start = block == 0 ? 0 : kModel.cut;
    const long n = block == 0 ? kModel.cut : kModel.wave_samples - kModel.cut;
    const std::size_t bound =
        kModel.receiver ? static_cast<std::size_t>((n + kSamplesPerBit - 1) / kSamplesPerBit + 2) : 0;
    std::vector<double> clocks(bound + 2, 7.0);
    char* wave_params_out = nullptr;
    if (AMI_GetWave(wave.data() + start, n, clocks.data(), &wave_params_out, instance) != 1)
      Broken("AMI_GetWave failed", nullptr);
    std::size_t k = 0;
    while (k <= bound && clocks[k] != -1.0) ++k;
    if (k > bound) Broken("clock list not ended within its bound", nullptr);
    if (clocks[bound + 1] != 7.0) Broken("clock list written past its bound", nullptr);
    if (wave_params_out == nullptr) Broken("null output parameter string after AMI_GetWave", nullptr);
    if (kModel.wave_out_prefix != nullptr &&
        std::strncmp(wave_params_out, kModel.wave_out_prefix, std::strlen(kModel.wave_out_prefix)) != 0)
      Broken("Out parameters missing after AMI_GetWave", wave_params_out);
  }
  Check_Finite(wave.data(), wave.size(), "non-finite waveform");

  if (AMI_Close(instance) != 1) Broken("AMI_Close failed", nullptr);
  return 0;
}
