// C entry points of the statistical eye for bench/compare_stat_eye_numpy.py,
// which calls them through ctypes: the benchmark's link, and the analysis
// with its bathtub. Not part of amisim.
#include <algorithm>
#include <exception>

#include "bench/host/stat_eye_bench_link.h"
#include "host/analysis/statistical_eye.h"

using corvane::amisim::Analyse_Statistical_Eye;
using corvane::amisim::BenchLink;
using corvane::amisim::Make_Bench_Link;
using corvane::amisim::StatEyeOptions;
using corvane::amisim::StatEyeResult;

#define CAPI_EXPORT __attribute__((visibility("default")))

extern "C" {
CAPI_EXPORT long corvane_bench_link(double* victim, double* aggressors, long cap, long* count,
                                    double* params);
CAPI_EXPORT long corvane_stat_eye(const double* victim, long length, const double* aggressors, long count,
                                  const double* params, double* bathtub, long cap, double* info);

// Copies the benchmark link: victim (length samples), the aggressors one
// after the other; params = samples per bit, bit time, noise, rj, dj, dcd,
// BER target. Returns length, or -1 when cap is too small.
long corvane_bench_link(double* victim, double* aggressors, long cap, long* count, double* params) {
  const BenchLink link = Make_Bench_Link();
  const long length = static_cast<long>(link.victim.size());
  if (cap < length) return -1;
  std::copy(link.victim.begin(), link.victim.end(), victim);
  for (std::size_t i = 0; i < link.aggressors.size(); ++i) {
    std::copy(link.aggressors[i].begin(), link.aggressors[i].end(), aggressors + i * link.victim.size());
  }
  *count = static_cast<long>(link.aggressors.size());
  const double values[7] = {static_cast<double>(link.samples_per_bit),
                            link.bit_time,
                            link.options.noise_rms,
                            link.options.rj_rms,
                            link.options.dj_pp,
                            link.options.dcd,
                            link.options.ber_target};
  std::copy(values, values + 7, params);
  return length;
}

// The analysis; writes up to cap bathtub values and info = voltage step,
// phase step, window centre [samples], eye height, eye width, COM. Returns
// the bathtub's length, or -1 on refusal.
long corvane_stat_eye(const double* victim, long length, const double* aggressors, long count,
                      const double* params, double* bathtub, long cap, double* info) {
  try {
    const std::vector<double> v(victim, victim + length);
    std::vector<std::vector<double>> a;
    for (long i = 0; i < count; ++i) a.emplace_back(aggressors + i * length, aggressors + (i + 1) * length);
    StatEyeOptions o;
    o.noise_rms = params[2];
    o.rj_rms = params[3];
    o.dj_pp = params[4];
    o.dcd = params[5];
    o.ber_target = params[6];
    // The numpy reference mixes phases.
    o.jitter_model = corvane::amisim::JitterModel::phase;
    const StatEyeResult r = Analyse_Statistical_Eye(v, a, static_cast<int>(params[0]), params[1], o);
    const long n = std::min(cap, static_cast<long>(r.bathtub_ber.size()));
    std::copy(r.bathtub_ber.begin(), r.bathtub_ber.begin() + n, bathtub);
    const double out[6] = {r.voltage_step,   r.phase_step,    r.phase_origin,
                           r.eye_height_ber, r.eye_width_ber, r.com_db};
    std::copy(out, out + 6, info);
    return static_cast<long>(r.bathtub_ber.size());
  } catch (const std::exception&) {
    return -1;
  }
}
}
