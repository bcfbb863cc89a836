#include "host/analysis/receiver_flow.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "host/analysis/getwave_response.h"
#include "host/models/ami_tree.h"

namespace corvane::amisim {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// ln |Gamma(x)|. std::lgamma stores the sign in the global signgam, a race
// when receivers finish on several threads (sweeps); glibc's lgamma_r hands
// it back instead. The arguments here are positive, so the sign is unused.
double Log_Gamma(double x) {
#if defined(__GLIBC__)
  int sign = 0;
  return ::lgamma_r(x, &sign);
#else
  return std::lgamma(x);
#endif
}

// Regularised incomplete beta I_x(a, b) by its continued fraction (modified
// Lentz), on the side where it converges quickly.
double Incomplete_Beta(double a, double b, double x) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const double front =
      std::exp(Log_Gamma(a + b) - Log_Gamma(a) - Log_Gamma(b) + a * std::log(x) + b * std::log1p(-x));
  if (x > (a + 1.0) / (a + b + 2.0)) return 1.0 - Incomplete_Beta(b, a, 1.0 - x);
  constexpr double kTiny = 1e-300;
  double f = 1.0;
  double c = 1.0;
  double d = 0.0;
  for (int i = 0; i <= 400; ++i) {
    const int m = i / 2;
    double numerator;
    if (i == 0) {
      numerator = 1.0;
    } else if (i % 2 == 0) {
      numerator = (m * (b - m) * x) / ((a + 2.0 * m - 1.0) * (a + 2.0 * m));
    } else {
      numerator = -((a + m) * (a + b + m) * x) / ((a + 2.0 * m) * (a + 2.0 * m + 1.0));
    }
    d = 1.0 + numerator * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    d = 1.0 / d;
    c = 1.0 + numerator / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    const double cd = c * d;
    f *= cd;
    if (std::fabs(1.0 - cd) < 1e-14) break;
  }
  return front * (f - 1.0) / a;
}

// The p with I_p(a, b) = target, by bisection (I is increasing in p).
double Beta_Quantile(double a, double b, double target) {
  double lo = 0.0;
  double hi = 1.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (Incomplete_Beta(a, b, mid) < target) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// Numeric leaves of an AMI_parameters_out text: (name value) at any depth.
void Numeric_Leaves(const AmiNode& node, std::vector<std::pair<std::string, double>>& out) {
  for (const AmiNode& child : node.children) {
    if (child.children.empty() && child.atoms.size() == 1) {
      char* end = nullptr;
      const double v = std::strtod(child.atoms[0].text.c_str(), &end);
      if (end != child.atoms[0].text.c_str() && *end == '\0') out.emplace_back(child.name, v);
    } else {
      Numeric_Leaves(child, out);
    }
  }
}

// sum_m |pulse[phase + m spb]| over the samples the pulse has.
double Peak_To_Peak_At(const std::vector<double>& pulse, long phase, int spb) {
  double sum = 0.0;
  for (long k = (phase % spb + spb) % spb; k < static_cast<long>(pulse.size()); k += spb)
    sum += std::fabs(pulse[static_cast<std::size_t>(k)]);
  return sum;
}

}  // namespace

void Ber_Interval(long errors, long n, double confidence, double* low, double* high) {
  if (n <= 0) {
    *low = 0.0;
    *high = 1.0;
    return;
  }
  const double alpha = 1.0 - confidence;
  const double k = static_cast<double>(errors);
  const double total = static_cast<double>(n);
  *low = errors == 0 ? 0.0 : Beta_Quantile(k, total - k + 1.0, alpha / 2.0);
  *high = errors >= n ? 1.0 : Beta_Quantile(k + 1.0, total - k, 1.0 - alpha / 2.0);
}

long Find_Latency(const std::vector<std::uint8_t>& decisions, long first, long count,
                  const std::vector<std::uint8_t>& bits, long max_lag) {
  long best = -1;
  long best_sum = 0;
  const long nbits = static_cast<long>(bits.size());
  const long end = std::min(first + count, static_cast<long>(decisions.size()));
  for (long lag = 0; lag <= max_lag; ++lag) {
    long sum = 0;
    for (long m = std::max(first, lag); m < end && m - lag < nbits; ++m) {
      sum += decisions[static_cast<std::size_t>(m)] == bits[static_cast<std::size_t>(m - lag)] ? 1 : -1;
    }
    if (sum > best_sum) {
      best_sum = sum;
      best = lag;
    }
  }
  // A lag the decisions follow agrees on most bits; a chance match of an
  // unrelated sequence on a few more than half does not count.
  const long window = std::max(0L, end - first);
  return 2 * best_sum >= window && best_sum > 0 ? best : -1;
}

std::size_t Usable_Clock_Times(const std::vector<double>& clocks, std::size_t max_entries, double previous,
                               double earliest, double latest, std::string* why) {
  why->clear();
  char text[160];
  for (std::size_t k = 0; k < clocks.size(); ++k) {
    const double c = clocks[k];
    if (k >= max_entries) {
      std::snprintf(text, sizeof text,
                    "entry %zu: more than %zu clock times (one per bit of the block and one)", k,
                    max_entries);
    } else if (!std::isfinite(c)) {
      std::snprintf(text, sizeof text, "entry %zu: %g is not a time", k, c);
    } else if (c < earliest || c > latest) {
      std::snprintf(text, sizeof text, "entry %zu: %g s lies outside the samples seen (%g to %g s)", k, c,
                    earliest, latest);
    } else if (c <= previous) {
      std::snprintf(text, sizeof text, "entry %zu: %g s is not after the clock before it (%g s)", k, c,
                    previous);
    } else {
      previous = c;
      continue;
    }
    *why = text;
    return k;
  }
  return clocks.size();
}

ReceiverFlow::ReceiverFlow(const AmiLibrary& lib, const AmiDefinition& def, const std::string& params_in,
                           const std::vector<double>& link_impulse, double bit_time, int samples_per_bit,
                           const std::vector<ReceiverAggressor>& aggressors)
    : bit_time_(bit_time), spb_(samples_per_bit), dt_(bit_time / samples_per_bit) {
  stat_.from_model = def.Init_Returns_Impulse();
  const std::size_t per_call =
      stat_.from_model ? static_cast<std::size_t>(std::max(0L, def.Max_Init_Aggressors())) : 0;
  // Each column as long as the victim's, as AMI_Init's matrix has them.
  auto column = [&](std::size_t k) {
    std::vector<double> c = aggressors[k].impulse;
    c.resize(link_impulse.size(), 0.0);
    return c;
  };
  std::vector<std::vector<double>> returned(aggressors.size());
  std::vector<std::vector<double>> first;
  for (std::size_t k = 0; k < std::min(per_call, aggressors.size()); ++k) first.push_back(column(k));
  instance_ = std::make_unique<AmiInstance>(lib, link_impulse, dt_, bit_time_, params_in, first);
  for (std::size_t k = 0; k < first.size(); ++k) returned[k] = instance_->aggressor_impulses()[k];
  for (std::size_t from = first.size(); per_call > 0 && from < aggressors.size(); from += per_call) {
    std::vector<std::vector<double>> group;
    for (std::size_t k = from; k < std::min(from + per_call, aggressors.size()); ++k)
      group.push_back(column(k));
    const AmiInstance more(lib, link_impulse, dt_, bit_time_, params_in, group);
    for (std::size_t k = 0; k < group.size(); ++k) returned[from + k] = more.aggressor_impulses()[k];
  }
  stat_.params_in = params_in;
  stat_.params_out = instance_->params_out();
  stat_.message = instance_->message();
  get_wave_ = def.GetWave_Exists() && lib.get_wave() != nullptr;
  // A receiver whose AMI_Init returns nothing: its response to the link,
  // found through AMI_GetWave on an instance of its own.
  stat_.from_get_wave = !stat_.from_model && get_wave_;
  stat_.impulse = stat_.from_model ? instance_->impulse()
                  : stat_.from_get_wave
                      ? Response_From_GetWave(lib, params_in, link_impulse, link_impulse, dt_, bit_time_)
                      : link_impulse;
  stat_.pulse = Pulse_From_Impulse(stat_.impulse, dt_, spb_);
  stat_.metrics = Analyse_Pulse(stat_.pulse, spb_);

  const long phase = stat_.metrics.main_index + std::lround(stat_.metrics.best_offset);
  for (std::size_t k = 0; k < aggressors.size(); ++k) {
    ReceiverCrosstalk x;
    x.label = aggressors[k].label;
    x.from_model = per_call > 0;
    x.impulse = x.from_model ? std::move(returned[k]) : aggressors[k].impulse;
    x.pulse = Pulse_From_Impulse(x.impulse, dt_, spb_);
    x.peak_to_peak = Peak_To_Peak_At(x.pulse, phase + std::lround(aggressors[k].skew_ui * spb_), spb_);
    stat_.crosstalk.push_back(std::move(x));
  }
}

ReceiverFlow::~ReceiverFlow() = default;

void ReceiverFlow::Start(const ReceiverSpec& spec, const std::vector<std::uint8_t>& bits) {
  spec_ = spec;
  spec_.block_samples = std::max(1L, spec_.block_samples);
  spec_.sub_columns = std::max(1, spec_.sub_columns);
  bits_ = &bits;
  td_ = ReceiverTimeDomain{};
  td_.through_impulse = !get_wave_;
  latency_state_ = -2;
  clock_source_ = ClockSource::kUndecided;
  clock_refused_ = false;
  calls_ = 0;
  td_.rows = spec_.eye_rows;
  td_.columns = 2 * spb_ * spec_.sub_columns;
  td_.v_max = spec_.v_max;
  td_.v_min = -spec_.v_max;
  td_.counts.assign(static_cast<std::size_t>(td_.rows) * static_cast<std::size_t>(td_.columns), 0);
  low_of_ones_.assign(static_cast<std::size_t>(td_.columns), kInf);
  column_values_.assign(static_cast<std::size_t>(td_.columns), 0.0);
  high_of_zeros_.assign(static_cast<std::size_t>(td_.columns), -kInf);
  block_.reserve(static_cast<std::size_t>(spec_.block_samples));
  stage_.reset();
  if (spec_.analysis_thread) {
    // Buffers sized for a whole block (one clock per sample at most) so that
    // filling a slot allocates nothing.
    std::vector<WaveBlock> slots(8);
    for (WaveBlock& b : slots) {
      b.wave.reserve(static_cast<std::size_t>(spec_.block_samples));
      b.clocks.reserve(static_cast<std::size_t>(spec_.block_samples) + 2);
      b.out.reserve(1024);
    }
    stage_ =
        std::make_unique<SlotPipe<WaveBlock>>([this](WaveBlock& b) { Analyse_Block(b); }, std::move(slots));
  }
}

void ReceiverFlow::Push(const double* samples, std::size_t n) {
  const std::size_t block = static_cast<std::size_t>(spec_.block_samples);
  while (n > 0) {
    const std::size_t take = std::min(n, block - block_.size());
    block_.insert(block_.end(), samples, samples + take);
    samples += take;
    n -= take;
    if (block_.size() == block) Run_Block();
  }
}

void ReceiverFlow::Run_Block() {
  const long n = static_cast<long>(block_.size());
  if (n == 0) return;
  WaveBlock& b = stage_ ? stage_->Acquire() : direct_;
  if (get_wave_) {
    b.wave.assign(block_.begin(), block_.end());
    instance_->Get_Wave(b.wave.data(), n, &b.clocks, &b.out);
  } else {
    // No AMI_GetWave: the bits sent through the returned pulse response,
    // y[i] = sum_m a_m p[i - m spb] with a_m = +-0.5 (0 before bit 0).
    b.wave.assign(static_cast<std::size_t>(n), 0.0);
    const std::vector<double>& p = stat_.pulse;
    const long np = static_cast<long>(p.size());
    const long nbits = static_cast<long>(bits_->size());
    for (long k = 0; k < n; ++k) {
      const long i = stream_samples_ + k;
      double y = 0.0;
      for (long m = std::max(0L, (i - np) / spb_); m <= i / spb_ && m < nbits; ++m) {
        const long j = i - m * spb_;
        if (j < np)
          y += ((*bits_)[static_cast<std::size_t>(m)] != 0 ? 0.5 : -0.5) * p[static_cast<std::size_t>(j)];
      }
      b.wave[static_cast<std::size_t>(k)] = y;
    }
    b.clocks.clear();
    b.out.clear();
  }
  block_.clear();
  stream_samples_ += n;
  b.end_samples = stream_samples_;
  if (stage_) {
    stage_->Commit();
  } else {
    Analyse_Block(b);
  }
}

void ReceiverFlow::Take_Clocks(const WaveBlock& b) {
  const long n = static_cast<long>(b.wave.size());
  const double end = static_cast<double>(b.end_samples) * dt_;
  // Sampling instants s = c + T/2 from 0 on; c at most the last time seen.
  const double earliest = -0.5 * bit_time_;
  const std::size_t max_entries = static_cast<std::size_t>((n + spb_ - 1) / spb_) + 1;
  const double previous = td_.clocks > 0 ? sampling_.back() - 0.5 * bit_time_ : -kInf;
  std::string why;
  const std::size_t keep = Usable_Clock_Times(b.clocks, max_entries, previous, earliest, end, &why);
  if (keep > 0 && clock_source_ == ClockSource::kUndecided) clock_source_ = ClockSource::kModel;
  for (std::size_t k = 0; k < keep; ++k) sampling_.push_back(b.clocks[k] + 0.5 * bit_time_);
  td_.clocks += static_cast<long>(keep);
  td_.clocks_dropped += static_cast<long>(b.clocks.size() - keep);
  if (!why.empty()) {
    // A clock once wrong is not trusted again: later entries would no longer
    // be one per bit in order, and the bits they stand for would slip.
    clock_refused_ = true;
    td_.clock_warning = "AMI_GetWave call " + std::to_string(calls_) + " (" + std::to_string(n) +
                        " samples), " + why + "; its clock times from there on are not used";
  }
}

void ReceiverFlow::Host_Clocks_Until(double t) {
  if (clock_source_ != ClockSource::kHost) {
    clock_source_ = ClockSource::kHost;
    td_.host_clock = true;
    const double best = (static_cast<double>(stat_.metrics.main_index) + stat_.metrics.best_offset) * dt_;
    td_.host_clock_phase = best - std::floor(best / bit_time_) * bit_time_;
  }
  for (double s = td_.host_clock_phase + static_cast<double>(sampling_.size()) * bit_time_; s <= t;
       s = td_.host_clock_phase + static_cast<double>(sampling_.size()) * bit_time_)
    sampling_.push_back(s);
}

void ReceiverFlow::Analyse_Block(const WaveBlock& b) {
  wave_.insert(wave_.end(), b.wave.begin(), b.wave.end());
  ++calls_;
  if (clock_refused_) {
    td_.clocks_dropped += static_cast<long>(b.clocks.size());
  } else if (clock_source_ != ClockSource::kHost) {
    Take_Clocks(b);
  }
  const double end = static_cast<double>(b.end_samples) * dt_;
  const bool give_up =
      !get_wave_ || (clock_source_ == ClockSource::kUndecided &&
                     end >= spec_.start_time + static_cast<double>(spec_.correlation_bits) * bit_time_);
  if (give_up || clock_source_ == ClockSource::kHost) Host_Clocks_Until(end);
  const std::string& out = b.out;

  if (!out.empty()) {
    std::vector<std::pair<std::string, double>> leaves;
    try {
      Numeric_Leaves(Parse_AmiTree(out), leaves);
    } catch (const AmiSyntaxError&) {
      leaves.clear();
    }
    if (td_.out_names.empty()) {
      for (const auto& [name, v] : leaves) td_.out_names.push_back(name);
    }
    OutSample sample;
    sample.time = static_cast<double>(b.end_samples) * dt_;
    sample.values.assign(td_.out_names.size(), std::numeric_limits<double>::quiet_NaN());
    for (const auto& [name, v] : leaves) {
      const auto at = std::find(td_.out_names.begin(), td_.out_names.end(), name);
      if (at != td_.out_names.end()) sample.values[static_cast<std::size_t>(at - td_.out_names.begin())] = v;
    }
    if (!td_.out_names.empty()) td_.out_samples.push_back(std::move(sample));
  }
  Fold_Ready(false);
}

double ReceiverFlow::Sample_At(double position) const {
  const double base = std::floor(position);
  const long i = static_cast<long>(base) - wave_start_;
  const double frac = position - base;
  const long last = static_cast<long>(wave_.size()) - 1;
  if (i < 0 || i > last) return 0.0;
  const double a = wave_[static_cast<std::size_t>(i)];
  const double b = i < last ? wave_[static_cast<std::size_t>(i + 1)] : a;
  return a + frac * (b - a);
}

void ReceiverFlow::Fold_Ready(bool at_end) {
  const long have = wave_start_ + static_cast<long>(wave_.size());  // samples available: [wave_start_, have)
  const long clocks = static_cast<long>(sampling_.size());
  // Decisions at the sampling instants.
  while (decided_ < clocks) {
    const double u = sampling_[static_cast<std::size_t>(decided_)] / dt_;
    // Clocks sampled past the waveform's end (at the end) are never decided.
    if (std::floor(u) + 1 >= static_cast<double>(have)) break;
    decisions_.push_back(Sample_At(u) > 0.0 ? 1 : 0);
    if (first_counted_ < 0 && sampling_[static_cast<std::size_t>(decided_)] >= spec_.start_time)
      first_counted_ = decided_;
    ++decided_;
  }
  // The latency, once enough counted decisions are in.
  constexpr long kNotTried = -2;
  if (td_.latency == -1 && latency_state_ == kNotTried) {
    if (first_counted_ >= 0 && (decided_ - first_counted_ >= spec_.correlation_bits || at_end)) {
      td_.latency =
          Find_Latency(decisions_, first_counted_, spec_.correlation_bits, *bits_, spec_.max_latency);
      latency_state_ = 0;
    } else if (at_end) {
      latency_state_ = 0;
    }
  }
  if (latency_state_ == kNotTried) return;

  // Fold every decided clock whose window is complete.
  const int sub = spec_.sub_columns;
  const int columns = td_.columns;
  const double row_scale = td_.rows / (td_.v_max - td_.v_min);
  const long nbits = static_cast<long>(bits_->size());
  while (folded_ < decided_) {
    const double u = sampling_[static_cast<std::size_t>(folded_)] / dt_;
    if (std::floor(u + spb_) + 1 >= static_cast<double>(have) && !at_end) break;
    const long m = folded_++;
    const long bit_index = m - td_.latency;
    if (first_counted_ < 0 || m < first_counted_ || td_.latency < 0 || bit_index < 0 || bit_index >= nbits)
      continue;
    const int sent = (*bits_)[static_cast<std::size_t>(bit_index)];
    ++td_.compared;
    if (decisions_[static_cast<std::size_t>(m)] != sent) ++td_.errors;
    // Column c lies at start + c / sub: sample i0 + k (+1 when the fraction
    // passes 1) for c = k sub + s.
    const double start = u - spb_;
    const double base = std::floor(start);
    const long i0 = static_cast<long>(base) - wave_start_;
    const double frac0 = start - base;
    const long last = static_cast<long>(wave_.size()) - 1;
    // The window's values at the columns (linear interpolation), then the
    // rails and the histogram, each in a loop of its own.
    double* const v = column_values_.data();
    for (int sc = 0; sc < sub; ++sc) {
      double f = frac0 + static_cast<double>(sc) / sub;
      long shift = 0;
      if (f >= 1.0) {
        f -= 1.0;
        shift = 1;
      }
      for (int k = 0, c = sc; c < columns; ++k, c += sub) {
        const long i = i0 + k + shift;
        double value = 0.0;
        if (i >= 0 && i < last) {
          const double x = wave_[static_cast<std::size_t>(i)];
          value = x + f * (wave_[static_cast<std::size_t>(i + 1)] - x);
        } else if (i == last) {
          value = wave_[static_cast<std::size_t>(i)];
        }
        v[c] = value;
      }
    }
    if (sent != 0) {
      double* const low = low_of_ones_.data();
      for (int c = 0; c < columns; ++c) low[c] = v[c] < low[c] ? v[c] : low[c];
    } else {
      double* const high = high_of_zeros_.data();
      for (int c = 0; c < columns; ++c) high[c] = v[c] > high[c] ? v[c] : high[c];
    }
    std::uint32_t* const counts = td_.counts.data();
    const double top = td_.rows - 1;
    for (int c = 0; c < columns; ++c) {
      const double r = (v[c] - td_.v_min) * row_scale;
      const int row = r <= 0.0 ? 0 : (r >= top ? td_.rows - 1 : static_cast<int>(r));
      ++counts[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
               static_cast<std::size_t>(c)];
    }
  }

  // Samples before every window still to come are dropped now and then;
  // while no clock has come, none after the first counted instant, which the
  // host's clock may yet sample.
  long keep_from = have - 4L * spb_;
  if (clock_source_ == ClockSource::kUndecided)
    keep_from = std::min(keep_from, static_cast<long>(spec_.start_time / dt_) - 2L * spb_ - 2);
  if (folded_ < clocks) {
    keep_from =
        std::min(keep_from, static_cast<long>(sampling_[static_cast<std::size_t>(folded_)] / dt_) - spb_ - 2);
  }
  if (keep_from - wave_start_ > (1L << 20)) {
    wave_.erase(wave_.begin(), wave_.begin() + (keep_from - wave_start_));
    wave_start_ = keep_from;
  }
}

ReceiverTimeDomain ReceiverFlow::Finish() {
  Run_Block();
  if (stage_) {
    stage_->Finish();
    stage_.reset();
  }
  if (clock_source_ == ClockSource::kUndecided) Host_Clocks_Until(static_cast<double>(stream_samples_) * dt_);
  Fold_Ready(true);
  ReceiverTimeDomain& r = td_;
  r.ber = r.compared > 0 ? static_cast<double>(r.errors) / static_cast<double>(r.compared) : 0.0;
  Ber_Interval(r.errors, r.compared, spec_.confidence, &r.ber_low, &r.ber_high);

  // Eye at the sampling instant.
  r.opening.resize(static_cast<std::size_t>(r.columns));
  for (std::size_t c = 0; c < r.opening.size(); ++c) r.opening[c] = low_of_ones_[c] - high_of_zeros_[c];
  const int centre = spb_ * spec_.sub_columns;
  r.eye_height = r.columns > 0 ? r.opening[static_cast<std::size_t>(centre)] : 0.0;
  if (!std::isfinite(r.eye_height)) r.eye_height = 0.0;
  r.eye_width = Open_Span(r.opening, centre) / spec_.sub_columns;
  if (r.compared == 0) {
    // Nothing folded: the rails are empty, no eye was seen.
    r.eye_height = 0.0;
    r.eye_width = 0.0;
  }

  // Clock phase, lock and jitter.
  const long n = static_cast<long>(sampling_.size());
  if (n > 0) {
    const double last = sampling_.back();
    r.final_instant = last;
    r.phases.resize(static_cast<std::size_t>(n));
    for (long m = 0; m < n; ++m)
      r.phases[static_cast<std::size_t>(m)] =
          std::remainder(sampling_[static_cast<std::size_t>(m)] - last, bit_time_) / bit_time_;
    double sx = 0.0;
    double sy = 0.0;
    for (long m = n - std::max(1L, n / 4); m < n; ++m) {
      sx += std::cos(2.0 * M_PI * r.phases[static_cast<std::size_t>(m)]);
      sy += std::sin(2.0 * M_PI * r.phases[static_cast<std::size_t>(m)]);
    }
    r.final_phase = std::atan2(sy, sx) / (2.0 * M_PI);
    std::vector<double> dev(static_cast<std::size_t>(n));
    for (long m = 0; m < n; ++m)
      dev[static_cast<std::size_t>(m)] =
          std::remainder(r.phases[static_cast<std::size_t>(m)] - r.final_phase, 1.0);
    const auto deviation = [&](long m) { return dev[static_cast<std::size_t>(m)]; };
    long lock = n;
    while (lock > 0 && std::fabs(deviation(lock - 1)) <= spec_.lock_tolerance_ui) --lock;
    if (lock < n) {
      r.lock_clock = lock;
      r.lock_time = sampling_[static_cast<std::size_t>(lock)];
    }
    const long from = std::max(lock, std::max(first_counted_, 0L));
    double lo = 0.0;
    double hi = 0.0;
    double sum2 = 0.0;
    long count = 0;
    for (long m = from; m < n; ++m) {
      const double d = deviation(m);
      lo = std::min(lo, d);
      hi = std::max(hi, d);
      sum2 += d * d;
      ++count;
    }
    if (count > 0) {
      r.jitter_rms = std::sqrt(sum2 / static_cast<double>(count));
      r.jitter_pp = hi - lo;
      const int bins = std::max(1, spec_.jitter_bins);
      const double half = std::max(std::fabs(lo), std::fabs(hi)) * 1.05 + 1e-6;
      r.jitter_edges.resize(static_cast<std::size_t>(bins) + 1);
      for (int b = 0; b <= bins; ++b)
        r.jitter_edges[static_cast<std::size_t>(b)] = -half + 2.0 * half * b / bins;
      r.jitter_counts.assign(static_cast<std::size_t>(bins), 0);
      for (long m = from; m < n; ++m) {
        int b = static_cast<int>(std::floor((deviation(m) + half) / (2.0 * half) * bins));
        b = std::clamp(b, 0, bins - 1);
        ++r.jitter_counts[static_cast<std::size_t>(b)];
      }
    }
  }
  return r;
}

}  // namespace corvane::amisim
