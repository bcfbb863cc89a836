#include "host/analysis/simulation.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "host/analysis/block_pipe.h"
#include "host/analysis/eye_builder.h"
#include "host/analysis/getwave_response.h"
#include "host/channels/overlap_add.h"
#include "host/stimulus/prbs.h"

namespace corvane::amisim {

namespace {

// Samples per block of the receiver's queue (8 of them: 1 MiB).
constexpr std::size_t kReceiverPipeBlock = 16384;

// sum_m |pulse[phase + m spb]| over the samples the pulse has.
double PeakToPeakAt(const std::vector<double>& pulse, long phase, int spb) {
  double sum = 0.0;
  for (long k = (phase % spb + spb) % spb; k < static_cast<long>(pulse.size()); k += spb) {
    sum += std::fabs(pulse[static_cast<std::size_t>(k)]);
  }
  return sum;
}

// An aggressor's stimulus, +-0.5 per bit, made as it goes: sample i is bit
// floor((i - lag) / spb) + first of its own PRBS.
class AggressorStimulus {
 public:
  // random_seed non-zero: independent random bits from it instead of the PRBS.
  AggressorStimulus(int order, std::uint32_t seed, double skew_ui, int spb, std::uint64_t random_seed)
      : prbs_(order, seed),
        random_(random_seed),
        spb_(spb),
        lag_(-std::lround(skew_ui * spb)),
        first_(std::max(0L, (lag_ + spb - 1) / spb) + 1) {}
  // Samples start .. start + n - 1, start never going back.
  void Fill(long start, double* out, long n) {
    for (long i = 0; i < n; ++i) {
      const long t = start + i - lag_;
      const long bit = (t >= 0 ? t / spb_ : -((-t + spb_ - 1) / spb_)) + first_;
      for (; made_ <= bit; ++made_) {
        const bool one = random_ != 0 ? Uniform_Draw(random_, 0, static_cast<std::uint64_t>(made_)) < 0.5
                                      : prbs_.Next() != 0;
        level_ = one ? 0.5 : -0.5;
      }
      out[i] = level_;
    }
  }

 private:
  Prbs prbs_;
  std::uint64_t random_;
  long spb_;
  long lag_;    // [samples]
  long first_;  // bits of its sequence before the victim's bit 0, at least 1
  long made_ = 0;
  double level_ = 0.0;
};

}  // namespace

LinkSimulation::LinkSimulation(const AmiLibrary& lib, const AmiDefinition& def, const std::string& params_in,
                               LinkSetup setup)
    : setup_(std::move(setup)) {
  const double dt = sample_interval();
  const int spb = setup_.samples_per_bit;
  stat_.params_in = params_in;
  std::vector<std::vector<double>> columns;
  for (const AggressorSetup& a : setup_.aggressors) columns.push_back(a.channel);
  instance_ = std::make_unique<AmiInstance>(lib, setup_.channel, dt, setup_.bit_time, params_in, columns);
  stat_.params_out = instance_->params_out();
  stat_.params_out_null = instance_->params_out_null();
  stat_.message = instance_->message();
  stat_.link_from_model = def.Init_Returns_Impulse();
  get_wave_exists_ = def.GetWave_Exists() && lib.get_wave() != nullptr;
  stat_.channel_impulse = setup_.channel;
  stat_.link_from_get_wave = !stat_.link_from_model && get_wave_exists_;
  // The transmitter's own response through AMI_GetWave, for each settings
  // string in use.
  std::vector<double> tx_response;
  if (stat_.link_from_get_wave) {
    tx_response = Response_From_GetWave(lib, params_in, setup_.channel,
                                        Unit_Impulse(setup_.channel.size(), dt), dt, setup_.bit_time);
  }
  stat_.link_impulse = stat_.link_from_model      ? instance_->impulse()
                       : stat_.link_from_get_wave ? Cascade_Impulses(setup_.channel, tx_response, dt)
                                                  : setup_.channel;
  stat_.channel_pulse = Pulse_From_Impulse(stat_.channel_impulse, dt, spb);
  stat_.link_pulse = Pulse_From_Impulse(stat_.link_impulse, dt, spb);
  stat_.channel = Analyse_Pulse(stat_.channel_pulse, spb);
  stat_.link = Analyse_Pulse(stat_.link_pulse, spb);

  const long phase = stat_.link.main_index + std::lround(stat_.link.best_offset);
  std::vector<double> aggressor_response;
  if (stat_.link_from_get_wave && !setup_.aggressors.empty()) {
    aggressor_response =
        setup_.aggressor_params_in == params_in
            ? tx_response
            : Response_From_GetWave(lib, setup_.aggressor_params_in, setup_.channel,
                                    Unit_Impulse(setup_.channel.size(), dt), dt, setup_.bit_time);
  }
  for (const AggressorSetup& a : setup_.aggressors) {
    aggressor_instances_.push_back(
        std::make_unique<AmiInstance>(lib, a.channel, dt, setup_.bit_time, setup_.aggressor_params_in));
    CrosstalkResult x;
    x.label = a.label;
    x.link_impulse = stat_.link_from_model      ? aggressor_instances_.back()->impulse()
                     : stat_.link_from_get_wave ? Cascade_Impulses(a.channel, aggressor_response, dt)
                                                : a.channel;
    x.link_pulse = Pulse_From_Impulse(x.link_impulse, dt, spb);
    x.peak_to_peak = PeakToPeakAt(x.link_pulse, phase + std::lround(a.skew_ui * spb), spb);
    stat_.crosstalk.push_back(std::move(x));
  }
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
  eye_spec.levels = spec.levels;
  if (spec.levels == 4) {
    const double p0 = stat_.link.main_cursor;
    eye_spec.thresholds = spec.pam4_thresholds.size() == 3 ? spec.pam4_thresholds
                                                           : std::vector<double>{-p0 / 3.0, 0.0, p0 / 3.0};
  }
  // Peak distortion bounds the waveform: |y| <= (p0 + ISI) / 2.
  const PulseMetrics& m = stat_.link;
  double reach = 0.5 * (std::fabs(m.main_cursor) + m.pre_isi + m.post_isi);
  for (const CrosstalkResult& x : stat_.crosstalk) reach += 0.5 * x.peak_to_peak;
  eye_spec.v_max = reach > 0.0 ? 1.15 * reach : 1.0;
  eye_spec.v_min = -eye_spec.v_max;
  // The eye regenerates the bits from the same PRBS: nothing here grows with
  // the number of bits.
  const Impairments& imp = spec.impairments;
  // Per decision: the transmitter's jitter delaying the whole stimulus (read
  // tau earlier), the receiver's clock reading s later.
  const bool decision_tx = imp.per_decision && imp.any_jitter();
  if (decision_tx || imp.any_clock_jitter()) {
    eye_spec.sample_shift = [imp, dt, spb, decision_tx](long n) {
      const auto i = static_cast<std::uint64_t>(n);
      const double tau = decision_tx ? Decision_Shift(imp, i, dt * static_cast<double>(spb)) : 0.0;
      return (tau - Clock_Shift(imp, i)) / dt;
    };
    const double most = (decision_tx ? Jitter_Reach(imp) : 0.0) + Clock_Reach(imp);
    eye_spec.shift_reach = static_cast<long>(std::ceil(most / dt)) + 1;
    eye_spec.add_noise = [imp](long first, double* w, long n) { Add_Receiver_Noise(imp, first, w, n); };
  }
  const bool noise_on_samples = imp.noise_rms > 0.0 && !eye_spec.add_noise;
  EyeBuilder eye(eye_spec, spec.prbs_order, spec.bits, spec.workers, spec.random_bits_seed);

  r.excerpt_start = r.first_bit * spb;
  const long excerpt_end = r.excerpt_start + spec.excerpt_bits * spb;
  // Keeps the part of a stream [from, from + n) that falls in the excerpt.
  auto keep = [&](std::vector<double>& into, long from, const double* x, std::size_t n) {
    const long lo = std::max(from, r.excerpt_start);
    const long hi = std::min(from + static_cast<long>(n), excerpt_end);
    for (long i = lo; i < hi; ++i) into.push_back(x[i - from]);
  };

  // Crosstalk at the victim's receiver, summed over the aggressors: sample
  // crosstalk_from + i at crosstalk[i]. Every path's kernel is as long as the
  // victim's and each aggressor's block is pushed before the victim's, so
  // each has handed over at least as much as the victim's path. With
  // aggressors the paths run on the caller's thread (workers 0), so that the
  // sinks share the buffer without locks.
  std::vector<double> crosstalk;
  long crosstalk_from = 0;
  std::vector<long> aggressor_done(setup_.aggressors.size(), 0);
  std::vector<std::unique_ptr<OverlapAdd>> aggressor_paths;
  std::vector<AggressorStimulus> aggressor_stimuli;
  for (std::size_t a = 0; a < setup_.aggressors.size(); ++a) {
    std::vector<double> path =
        r.used_get_wave ? setup_.aggressors[a].channel : stat_.crosstalk[a].link_impulse;
    path.resize(kernel.size(), 0.0);
    for (double& k : path) k *= dt;
    aggressor_paths.push_back(std::make_unique<OverlapAdd>(path, [&, a](const double* y, std::size_t n) {
      const long at = aggressor_done[a] - crosstalk_from;
      if (crosstalk.size() < static_cast<std::size_t>(at) + n)
        crosstalk.resize(static_cast<std::size_t>(at) + n, 0.0);
      for (std::size_t i = 0; i < n; ++i) crosstalk[static_cast<std::size_t>(at) + i] += y[i];
      aggressor_done[a] += static_cast<long>(n);
    }));
    // Random bits: aggressor k draws from the victim's seed plus 1000003 k.
    const std::uint64_t random = spec.random_bits_seed != 0 ? spec.random_bits_seed + 1000003 * (a + 1) : 0;
    aggressor_stimuli.emplace_back(spec.prbs_order, static_cast<std::uint32_t>(2 * (a + 1) + 1),
                                   setup_.aggressors[a].skew_ui, spb, random);
  }
  std::vector<double> received;
  std::vector<double> aggressor_wave(
      aggressor_paths.empty() ? 0 : static_cast<std::size_t>(std::max(1L, spec.block_samples)));

  // With workers the receiver runs on a thread of its own behind a bounded
  // queue, fed from the combining thread; its input stream is the same, only
  // cut into other blocks, which its flow gathers into its own. Declared
  // before the channel, so that the channel's threads stop first.
  std::unique_ptr<BlockPipe> receiver_pipe;
  if (spec.receiver_input && spec.workers > 0) {
    receiver_pipe = std::make_unique<BlockPipe>(spec.receiver_input, kReceiverPipeBlock);
  }

  // The sink runs on the combining thread when there are workers: it alone
  // touches the eye, rx_done and the receiver's excerpt.
  long rx_done = 0;
  std::vector<double> noisy;
  OverlapAdd channel(
      kernel,
      [&](const double* y, std::size_t n) {
        if (!aggressor_paths.empty()) {
          received.assign(y, y + n);
          for (std::size_t i = 0; i < n; ++i) received[i] += crosstalk[i];
          crosstalk.erase(crosstalk.begin(), crosstalk.begin() + static_cast<long>(n));
          crosstalk_from += static_cast<long>(n);
          y = received.data();
        }
        if (noise_on_samples) {
          noisy.assign(y, y + n);
          Add_Receiver_Noise(imp, rx_done, noisy.data(), static_cast<long>(n));
          y = noisy.data();
        }
        keep(r.excerpt_rx, rx_done, y, n);
        eye.Add(y, n);
        if (receiver_pipe) {
          receiver_pipe->Push(y, n);
        } else if (spec.receiver_input) {
          spec.receiver_input(y, n);
        }
        rx_done += static_cast<long>(n);
      },
      aggressor_paths.empty() ? spec.workers : 0);

  const long total = spec.bits * spb;
  const long block = std::max(1L, spec.block_samples);
  JitteredNrz stimulus(BitStream(spec.prbs_order, spec.random_bits_seed, spec.levels), spec.bits, spb, dt,
                       imp);
  for (long start = 0; start < total; start += block) {
    const long n = std::min(block, total - start);
    for (std::size_t a = 0; a < aggressor_paths.size(); ++a) {
      aggressor_stimuli[a].Fill(start, aggressor_wave.data(), n);
      if (r.used_get_wave) {
        aggressor_instances_[a]->Get_Wave(aggressor_wave.data(), n);
        if (const long bad = First_Non_Finite(aggressor_wave.data(), n); bad >= 0) {
          throw AmiModelFailure(
              Non_Finite_Text("AMI_GetWave output (aggressor " + std::to_string(a + 1) + ")",
                              aggressor_wave[static_cast<std::size_t>(bad)], start + bad));
        }
      }
      aggressor_paths[a]->Push(aggressor_wave.data(), static_cast<std::size_t>(n));
    }
    // The block is written where the channel reads it: AMI_GetWave works in
    // place in the convolution's input.
    double* wave = channel.Begin_Write(static_cast<std::size_t>(n));
    stimulus.Fill(start, wave, n);
    if (r.used_get_wave) {
      instance_->Get_Wave(wave, n);
      // A model's non-finite output would pass through the eye unnoticed.
      if (const long bad = First_Non_Finite(wave, n); bad >= 0) {
        throw AmiModelFailure(Non_Finite_Text("AMI_GetWave output", wave[bad], start + bad));
      }
    }
    keep(r.excerpt_tx, start, wave, static_cast<std::size_t>(n));
    channel.End_Write(static_cast<std::size_t>(n));
    if (spec.progress) spec.progress(static_cast<double>(start + n) / static_cast<double>(total));
  }
  for (const std::unique_ptr<OverlapAdd>& path : aggressor_paths) path->Flush();
  channel.Flush();
  if (receiver_pipe) receiver_pipe->Finish();
  const EyeDiagram& counted = eye.Finish();

  r.eye = counted.Measure();
  r.counts = counted.counts();
  r.rows = counted.rows();
  r.columns = counted.columns();
  r.v_min = eye_spec.v_min;
  r.v_max = eye_spec.v_max;
  r.opening = counted.Opening();
  r.errors = counted.errors();
  r.bit_errors = counted.bit_errors();
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return r;
}

}  // namespace corvane::amisim
