// Fuzz target: arbitrary bytes as the simulator's input parameter string.
//
// Each input runs one whole instance: AMI_Init over a short impulse response
// at 8 samples per bit, two AMI_GetWave blocks, AMI_Close. Besides the
// sanitizers' findings, the run stops on any broken promise of the interface:
// a failed AMI_Init, a missing output string or one that does not report the
// settings in their ranges, a message line that is not a warning line, a
// non-finite output, or a clock list not ended at its first element.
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

constexpr long kRows = 24;
constexpr long kAggressors = 1;
constexpr double kSampleInterval = 1.0e-12;  // [s]
constexpr double kBitTime = 8.0e-12;         // [s]: 8 samples per bit

[[noreturn]] void Broken(const char* what, const char* text) {
  std::fprintf(stderr, "broken promise: %s\n%s\n", what, text != nullptr ? text : "(null)");
  std::abort();
}

// The output string reports the four settings, each in the range the model
// can serve.
void Check_Params_Out(const char* params_out) {
  if (params_out == nullptr) Broken("null output parameter string", nullptr);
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

void Check_Finite(const double* samples, std::size_t count, const char* what) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) Broken(what, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> params_in(data, data + size);
  params_in.push_back('\0');

  // Column 0: a decaying channel pulse [V/s]; column 1: an aggressor that
  // must come back untouched.
  std::vector<double> impulse(static_cast<std::size_t>(kRows * (kAggressors + 1)));
  for (long k = 0; k < kRows; ++k) {
    impulse[static_cast<std::size_t>(k)] = 1.0e11 * std::exp(-0.3 * static_cast<double>(k));
    impulse[static_cast<std::size_t>(kRows + k)] = 0.25 * static_cast<double>(k);
  }
  const std::vector<double> aggressor(impulse.begin() + kRows, impulse.end());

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
  Check_Finite(impulse.data(), static_cast<std::size_t>(kRows), "non-finite impulse response");
  if (std::memcmp(aggressor.data(), impulse.data() + kRows, aggressor.size() * sizeof(double)) != 0) {
    Broken("aggressor column changed", nullptr);
  }

  // An NRZ stimulus of +-0.5, cut into two blocks of different sizes.
  std::vector<double> wave(40);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = ((i / 8) % 3 == 1) ? -0.5 : 0.5;
  double clocks[4] = {7.0, 7.0, 7.0, 7.0};
  char* wave_params_out = nullptr;
  if (AMI_GetWave(wave.data(), 13, clocks, &wave_params_out, instance) != 1 ||
      AMI_GetWave(wave.data() + 13, static_cast<long>(wave.size()) - 13, clocks, &wave_params_out,
                  instance) != 1) {
    Broken("AMI_GetWave failed", nullptr);
  }
  Check_Finite(wave.data(), wave.size(), "non-finite waveform");
  if (clocks[0] != -1.0 || clocks[1] != 7.0) Broken("clock list not ended at its first element", nullptr);

  if (AMI_Close(instance) != 1) Broken("AMI_Close failed", nullptr);
  return 0;
}
