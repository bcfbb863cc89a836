/*
 * Finds a model's impulse response by running a step through AMI_GetWave and differentiating the
 * output, and convolves two impulse responses. The step is the running sum of the drive, preceded
 * by a constant stretch in which the model settles. One buffer holds the input and then, block by
 * block, the output.
 */
#include "host/analysis/getwave_response.h"

#include <algorithm>
#include <cmath>

namespace corvane::amisim {

namespace {

constexpr long kBlock = 1024;  // samples per AMI_GetWave call

}  // namespace

std::vector<double> Unit_Impulse(std::size_t n, double dt) {
  std::vector<double> h(n, 0.0);
  // Scaled so that the sum of the samples times dt is one.
  if (n > 0) h[0] = 1.0 / dt;
  return h;
}

std::vector<double> Response_From_GetWave(const AmiLibrary& lib, const std::string& params_in,
                                          const std::vector<double>& init_impulse,
                                          const std::vector<double>& drive, double dt, double bit_time) {
  const long n = static_cast<long>(drive.size());
  const long spb = std::max(1L, std::lround(bit_time / dt));
  // Rounded up to whole bits: n = 1000 and spb = 32 give 1024. It is at least 16 samples, so u[i -
  // 1] below exists for k = 0.
  const long settle = (std::max(n, 16 * spb) + spb - 1) / spb * spb;
  std::vector<double> u(static_cast<std::size_t>(settle + n));
  double s = 0.0;
  std::vector<double> step(static_cast<std::size_t>(n));
  for (long k = 0; k < n; ++k) {
    s += drive[static_cast<std::size_t>(k)] * dt;
    step[static_cast<std::size_t>(k)] = s;
  }
  // s now holds the step's final value, so the input runs from -s/2 to +s/2.
  const double start = -0.5 * s;
  for (long i = 0; i < settle + n; ++i)
    u[static_cast<std::size_t>(i)] = start + (i < settle ? 0.0 : step[static_cast<std::size_t>(i - settle)]);

  AmiInstance instance(lib, init_impulse, dt, bit_time, params_in);
  for (long at = 0; at < settle + n; at += kBlock) {
    const long m = std::min(kBlock, settle + n - at);
    instance.Get_Wave(u.data() + at, m);
    // Checked after each block, so a failing model stops early; at + bad is the position in the
    // whole run.
    if (const long bad = First_Non_Finite(u.data() + at, m); bad >= 0) {
      throw AmiModelFailure(Non_Finite_Text("AMI_GetWave output to the step that finds its response",
                                            u[static_cast<std::size_t>(at + bad)], at + bad));
    }
  }
  std::vector<double> g(static_cast<std::size_t>(n));
  for (long k = 0; k < n; ++k) {
    const std::size_t i = static_cast<std::size_t>(settle + k);
    g[static_cast<std::size_t>(k)] = (u[i] - u[i - 1]) / dt;
  }
  return g;
}

std::vector<double> Cascade_Impulses(const std::vector<double>& a, const std::vector<double>& b, double dt) {
  double peak = 0.0;
  for (const double v : b) peak = std::max(peak, std::fabs(v));
  // Trimming the tail shortens the inner loop. If b is all zeros, used falls to 0 and the result
  // is zero.
  std::size_t used = b.size();
  while (used > 0 && std::fabs(b[used - 1]) <= 1e-12 * peak) --used;
  std::vector<double> out(a.size(), 0.0);
  for (std::size_t k = 0; k < a.size(); ++k) {
    double sum = 0.0;
    // Stopping at j = k keeps a's index from going below 0. With b a unit impulse, 1/dt at sample
    // 0, the sum times dt gives back a[k].
    for (std::size_t j = 0; j < used && j <= k; ++j) sum += b[j] * a[k - j];
    out[k] = sum * dt;
  }
  return out;
}

}  // namespace corvane::amisim
