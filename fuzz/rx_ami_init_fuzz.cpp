// Fuzz target: arbitrary bytes as the simulator's input parameter string of
// the receiver.
//
// Each input runs one whole receiver instance: AMI_Init over a short impulse
// response at 8 samples per bit with one aggressor column, two AMI_GetWave
// blocks, AMI_Close. Besides the sanitizers' findings, the run stops on any
// broken promise of the interface: a failed AMI_Init, an output string that
// does not start with the root and the settings in their ranges, a message
// line that is not a warning line, a non-finite output, a clock list longer
// than its bound or not ended by -1, an aggressor column left as it was, or
// Out parameters missing after GetWave.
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

constexpr long kRows = 64;
constexpr long kAggressors = 1;
constexpr double kSampleInterval = 1.0e-12;  // [s]
constexpr double kBitTime = 8.0e-12;         // [s]: 8 samples per bit

[[noreturn]] void Broken(const char* what, const char* text) {
  std::fprintf(stderr, "broken promise: %s\n%s\n", what, text != nullptr ? text : "(null)");
  std::abort();
}

// The settings in force are inside the ranges the model serves.
void Check_Params_Out(const char* params_out) {
  if (params_out == nullptr) Broken("null output parameter string", nullptr);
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

void Check_Finite(const double* samples, std::size_t count, const char* what) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) Broken(what, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> params_in(data, data + size);
  params_in.push_back('\0');

  std::vector<double> impulse(static_cast<std::size_t>(kRows * (kAggressors + 1)));
  for (long k = 0; k < kRows; ++k) {
    impulse[static_cast<std::size_t>(k)] = 1.0e11 * std::exp(-0.3 * static_cast<double>(k));
    impulse[static_cast<std::size_t>(kRows + k)] = k == 3 ? 1.0e10 : 0.0;
  }
  char* params_out = nullptr;
  char* message = nullptr;
  void* instance = nullptr;
  const long init = AMI_Init(impulse.data(), kRows, kAggressors, kSampleInterval, kBitTime, params_in.data(),
                             &params_out, &instance, &message);
  if (init != 1) Broken("AMI_Init refused valid timing", message);
  if (instance == nullptr) Broken("no instance", nullptr);
  Check_Params_Out(params_out);
  if (!corvane::fuzz::Is_Warning_Text(message, params_in.data()))
    Broken("message is not warning text", message);
  Check_Finite(impulse.data(), impulse.size(), "non-finite impulse response");
  if (impulse[static_cast<std::size_t>(kRows + 3)] == 1.0e10)
    Broken("aggressor column not equalised", nullptr);

  // NRZ at +-0.5 in two blocks; the clock lists get exactly their bound
  // (whole bits rounded up, plus 2) and the terminator.
  std::vector<double> wave(200);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = ((i / 8) % 3 == 1) ? -0.5 : 0.5;
  const long cut = 37;
  for (int block = 0; block < 2; ++block) {
    const long n = block == 0 ? cut : static_cast<long>(wave.size()) - cut;
    const std::size_t bound = static_cast<std::size_t>((n + 7) / 8 + 2);
    std::vector<double> clocks(bound + 1, 7.0);
    char* wave_params_out = nullptr;
    if (AMI_GetWave(wave.data() + (block == 0 ? 0 : cut), n, clocks.data(), &wave_params_out, instance) != 1)
      Broken("AMI_GetWave failed", nullptr);
    std::size_t k = 0;
    while (k <= bound && clocks[k] != -1.0) ++k;
    if (k > bound) Broken("clock list not ended within its bound", nullptr);
    if (wave_params_out == nullptr || std::strncmp(wave_params_out, "(corvane_ami_rx(CDR_PHASE ", 26) != 0)
      Broken("Out parameters missing after AMI_GetWave", wave_params_out);
  }
  Check_Finite(wave.data(), wave.size(), "non-finite waveform");
  if (AMI_Close(instance) != 1) Broken("AMI_Close failed", nullptr);
  return 0;
}
