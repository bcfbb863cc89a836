#include "bench/host/stat_eye_bench_link.h"

#include "host/analysis/pulse.h"
#include "host/channels/channel.h"

namespace corvane::amisim {

BenchLink Make_Bench_Link() {
  BenchLink link;
  const int spb = link.samples_per_bit;
  const std::size_t length = static_cast<std::size_t>(64 * spb);
  LineSpec line;
  line.samples_per_bit = spb;
  line.bit_time = link.bit_time;
  line.loss_db = 12.0;
  line.delay = 0.0;
  line.length = 64 * spb;
  std::vector<double> pulse = Pulse_From_Impulse(Make_Line_Impulse(line), link.bit_time / spb, spb);
  pulse.resize(length);
  const double taps[3] = {-0.08, 0.76, -0.16};
  link.victim.assign(length, 0.0);
  for (std::size_t k = 0; k < length; ++k) {
    for (std::size_t t = 0; t < 3; ++t) {
      const std::size_t lag = t * static_cast<std::size_t>(spb);
      if (k >= lag) link.victim[k] += taps[t] * pulse[k - lag];
    }
  }
  const double share[4] = {0.05, -0.03, 0.04, -0.02};
  for (std::size_t i = 0; i < 4; ++i) {
    std::vector<double> x(length, 0.0);
    const std::size_t delay = 3 * i;
    for (std::size_t k = delay + 1; k < length; ++k) {
      x[k] = share[i] * spb / 4.0 * (pulse[k - delay] - pulse[k - delay - 1]);
    }
    link.aggressors.push_back(x);
  }
  link.options.noise_rms = 1e-3;
  link.options.rj_rms = 1e-12;
  link.options.dj_pp = 10e-12;
  link.options.dcd = 2e-12;
  link.options.ber_target = 1e-12;
  return link;
}

}  // namespace corvane::amisim
