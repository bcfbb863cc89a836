#include "host/analysis/simulation.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "host/analysis/eye_builder.h"
#include "host/channels/overlap_add.h"
#include "host/stimulus/prbs.h"

namespace corvane::amisim {

LinkSimulation::LinkSimulation(const AmiLibrary& lib, const AmiDefinition& def, const std::string& params_in,
                               LinkSetup setup)
    : setup_(std::move(setup)) {
  const double dt = sample_interval();
  const int spb = setup_.samples_per_bit;
  stat_.params_in = params_in;
  instance_ = std::make_unique<AmiInstance>(lib, setup_.channel, dt, setup_.bit_time, params_in);
  stat_.params_out = instance_->params_out();
  stat_.params_out_null = instance_->params_out_null();
  stat_.message = instance_->message();
  stat_.link_from_model = def.Init_Returns_Impulse();
  get_wave_exists_ = def.GetWave_Exists() && lib.get_wave() != nullptr;
  stat_.channel_impulse = setup_.channel;
  stat_.link_impulse = stat_.link_from_model ? instance_->impulse() : setup_.channel;
  stat_.channel_pulse = Pulse_From_Impulse(stat_.channel_impulse, dt, spb);
  stat_.link_pulse = Pulse_From_Impulse(stat_.link_impulse, dt, spb);
  stat_.channel = Analyse_Pulse(stat_.channel_pulse, spb);
  stat_.link = Analyse_Pulse(stat_.link_pulse, spb);
}

TimeDomainResult LinkSimulation::Run_Time_Domain(const TimeDomainSpec& spec) {
  const auto started = std::chrono::steady_clock::now();
  const int spb = setup_.samples_per_bit;
  const double dt = sample_interval();
  TimeDomainResult r;
  r.used_get_wave = get_wave_exists_;

  // With AMI_GetWave the model filters the stimulus and the channel follows;
  // without it the link impulse response of AMI_Init stands for both.
  std::vector<double> kernel = r.used_get_wave ? setup_.channel : stat_.link_impulse;
  for (double& k : kernel) k *= dt;
  const long memory = static_cast<long>(kernel.size());

  // Eye centre at the best statistical phase of the link pulse.
  r.centre = stat_.link.main_index + std::lround(stat_.link.best_offset);
  // The window of bit n starts at n spb + centre - spb; everything the channel
  // sums into it must come after the ignored bits.
  const long need = spec.ignore_bits * spb + memory - 1 - r.centre + spb;
  r.first_bit = std::max(0L, (need + spb - 1) / spb);

  EyeSpec eye_spec;
  eye_spec.samples_per_bit = spb;
  eye_spec.centre = r.centre;
  eye_spec.first_bit = r.first_bit;
  eye_spec.sub_columns = spec.sub_columns;
  eye_spec.rows = spec.eye_rows;
  // Peak distortion bounds the waveform: |y| <= (p0 + ISI) / 2.
  const PulseMetrics& m = stat_.link;
  const double reach = 0.5 * (std::fabs(m.main_cursor) + m.pre_isi + m.post_isi);
  eye_spec.v_max = reach > 0.0 ? 1.15 * reach : 1.0;
  eye_spec.v_min = -eye_spec.v_max;
  // The eye regenerates the bits from the same PRBS: nothing here grows with
  // the number of bits.
  EyeBuilder eye(eye_spec, spec.prbs_order, spec.bits, spec.workers);

  r.excerpt_start = r.first_bit * spb;
  const long excerpt_end = r.excerpt_start + spec.excerpt_bits * spb;
  // Keeps the part of a stream [from, from + n) that falls in the excerpt.
  auto keep = [&](std::vector<double>& into, long from, const double* x, std::size_t n) {
    const long lo = std::max(from, r.excerpt_start);
    const long hi = std::min(from + static_cast<long>(n), excerpt_end);
    for (long i = lo; i < hi; ++i) into.push_back(x[i - from]);
  };

  // The sink runs on the combining thread when there are workers: it alone
  // touches the eye, rx_done and the receiver's excerpt.
  long rx_done = 0;
  OverlapAdd channel(
      kernel,
      [&](const double* y, std::size_t n) {
        keep(r.excerpt_rx, rx_done, y, n);
        eye.Add(y, n);
        rx_done += static_cast<long>(n);
      },
      spec.workers);

  const long total = spec.bits * spb;
  const long block = std::max(1L, spec.block_samples);
  Prbs prbs(spec.prbs_order);
  double level = 0.0;  // the stimulus of the bit in progress
  for (long start = 0; start < total; start += block) {
    const long n = std::min(block, total - start);
    // The block is written where the channel reads it: AMI_GetWave works in
    // place in the convolution's input.
    double* wave = channel.Begin_Write(static_cast<std::size_t>(n));
    for (long i = 0; i < n;) {
      if ((start + i) % spb == 0) level = prbs.Next() != 0 ? 0.5 : -0.5;
      const long run = std::min(n - i, spb - (start + i) % spb);
      std::fill_n(wave + i, run, level);
      i += run;
    }
    if (r.used_get_wave) instance_->Get_Wave(wave, n);
    keep(r.excerpt_tx, start, wave, static_cast<std::size_t>(n));
    channel.End_Write(static_cast<std::size_t>(n));
    if (spec.progress) spec.progress(static_cast<double>(start + n) / static_cast<double>(total));
  }
  channel.Flush();
  const EyeDiagram& counted = eye.Finish();

  r.eye = counted.Measure();
  r.counts = counted.counts();
  r.rows = counted.rows();
  r.columns = counted.columns();
  r.v_min = eye_spec.v_min;
  r.v_max = eye_spec.v_max;
  r.opening = counted.Opening();
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return r;
}

}  // namespace corvane::amisim
