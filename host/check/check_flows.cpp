#include "host/check/check_flows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/analysis/pulse.h"
#include "host/check/check_settings.h"

namespace corvane::amisim {

namespace {

constexpr long kPrbs7Period = 127;

// Linear interpolation of p at a fractional index, 0 outside it.
double At(const std::vector<double>& p, double x) {
  const double f = std::floor(x);
  const long i = static_cast<long>(f);
  const double w = x - f;
  auto v = [&](long j) {
    return j >= 0 && j < static_cast<long>(p.size()) ? p[static_cast<std::size_t>(j)] : 0.0;
  };
  return (1.0 - w) * v(i) + w * v(i + 1);
}

}  // namespace

Flow_Match Match_Pulses(const std::vector<double>& measured, const std::vector<double>& statistical,
                        std::size_t count) {
  Flow_Match m;
  m.difference = -1.0;
  for (int step = -kFlowOffsetSteps; step <= kFlowOffsetSteps; ++step) {
    const double offset = static_cast<double>(step) / (kFlowOffsetSteps / kFlowMaxOffset);
    double worst = 0.0;
    for (std::size_t k = 0; k < count; ++k)
      worst = std::max(worst, std::fabs(measured[k] - At(statistical, static_cast<double>(k) + offset)));
    if (step == 0) m.unaligned = worst;
    if (m.difference < 0.0 || worst < m.difference) {
      m.difference = worst;
      m.offset = offset;
    }
  }
  return m;
}

namespace {

// The output of one fresh instance on input (whole run, blocks of 1024).
RunRecord Drive(const AmiLibrary& lib, const CheckTarget& t, const CheckLink& link, std::vector<double> input,
                long block = 1024) {
  ModelRun run;
  run.link = link;
  run.params_in = t.params_in;
  run.input = std::move(input);
  run.block = block;
  return Run_Model(lib, run);
}

CheckOutcome Check_Flows_Agree(const CheckTarget& t) {
  if (!t.definition->Init_Returns_Impulse())
    return Skip("Init_Returns_Impulse False: the statistical flow returns no impulse response");
  const AmiLibrary lib(t.library_path, false);
  const CheckLink link = Standard_Link();
  const int spb = link.spb;
  const long skip = t.Ignore_Bits() * spb;

  Check_Step("linearity: PRBS7 and half of it");
  const std::vector<double> x = Model_Input(t, link, 7, false, t.Ignore_Bits() + 400);
  std::vector<double> half = x;
  for (double& v : half) v *= 0.5;
  const RunRecord full_run = Drive(lib, t, link, x);
  const RunRecord half_run = Drive(lib, t, link, half);
  for (const RunRecord* r : {&full_run, &half_run}) {
    if (const std::string f = Run_Problem(*r); !f.empty()) return Fail(f);
  }
  double peak = 0.0;
  double worst = 0.0;
  for (std::size_t i = static_cast<std::size_t>(skip); i < x.size(); ++i) {
    peak = std::max(peak, std::fabs(full_run.output[i]));
    worst = std::max(worst, std::fabs(half_run.output[i] - 0.5 * full_run.output[i]));
  }
  if (worst > kLinearTolerance * peak) {
    char why[160];
    std::snprintf(
        why, sizeof why,
        "not linear: half the input gives an output off half by %.3g of its peak; the flows need not agree",
        peak > 0.0 ? worst / peak : worst);
    return Skip(why);
  }

  // Unit step at n0 after rest, and rest alone.
  const std::size_t rows = link.channel.size();
  const long n0 = (t.Ignore_Bits() + 80) * spb;
  const std::size_t total = static_cast<std::size_t>(n0) + rows + static_cast<std::size_t>(2 * spb);
  std::vector<double> rest(total, -0.5);
  std::vector<double> step = rest;
  std::fill(step.begin() + n0, step.end(), 0.5);
  Check_Step("step and rest through AMI_GetWave");
  auto link_output = [&](std::vector<double> in, RunRecord& record) {
    if (t.kind == ModelKind::kRx) in = Through_Channel(in, link.channel, link.dt);
    record = Drive(lib, t, link, std::move(in));
    return t.kind == ModelKind::kRx ? record.output : Through_Channel(record.output, link.channel, link.dt);
  };
  RunRecord rest_run;
  RunRecord step_run;
  const std::vector<double> y_rest = link_output(rest, rest_run);
  const std::vector<double> y_step = link_output(step, step_run);
  for (const RunRecord* r : {&rest_run, &step_run}) {
    if (const std::string f = Run_Problem(*r); !f.empty()) return Fail(f);
  }
  const std::vector<double> p_stat = Pulse_From_Impulse(rest_run.impulse, link.dt, spb);
  std::vector<double> p_td(rows);
  {
    std::vector<double> s(rows);
    for (std::size_t k = 0; k < rows; ++k)
      s[k] = y_step[static_cast<std::size_t>(n0) + k] - y_rest[static_cast<std::size_t>(n0) + k];
    for (std::size_t k = 0; k < rows; ++k)
      p_td[k] = s[k] - (k >= static_cast<std::size_t>(spb) ? s[k - static_cast<std::size_t>(spb)] : 0.0);
  }
  const Flow_Match m = Match_Pulses(p_td, p_stat, rows);
  // Both pulses for a person to plot.
  if (std::FILE* f = std::fopen((t.out_dir + "/flows_agree.csv").c_str(), "w")) {
    std::fprintf(f, "time_ps,statistical_mV,getwave_mV\n");
    for (std::size_t k = 0; k < rows; ++k) {
      std::fprintf(f, "%.6g,%.9g,%.9g\n", static_cast<double>(k) * link.dt * 1e12, p_stat[k] * 1e3,
                   p_td[k] * 1e3);
    }
    std::fclose(f);
  }
  const double p_peak =
      Peak_Abs(std::vector<double>(p_stat.begin(), p_stat.begin() + static_cast<std::ptrdiff_t>(rows)));
  if (!(p_peak > 0.0)) return Fail("the statistical flow's pulse response is zero");
  char figures[320];
  std::snprintf(
      figures, sizeof figures,
      "pulse responses of the two flows differ by at most %.3g of the peak %.4g V (tolerance %g) with "
      "the statistical one %+.3g samples later (%.3g of the peak without); both in flows_agree.csv",
      m.difference / p_peak, p_peak, kFlowTolerance, m.offset, m.unaligned / p_peak);
  if (!(m.difference <= kFlowTolerance * p_peak)) return Fail(figures);
  return Pass(figures);
}

double Worst_Difference(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

CheckOutcome Check_Block_Cuts(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  const CheckLink link = Standard_Link();
  const std::vector<double> x = Model_Input(t, link, 7, false, 1000);
  const long whole_block = static_cast<long>(x.size());
  Check_Step("whole waveform in one block");
  const RunRecord whole = Drive(lib, t, link, x, whole_block);
  if (const std::string f = Run_Problem(whole); !f.empty()) return Fail(f);
  const double peak = Peak_Abs(whole.output);
  bool identical = true;
  for (const long block : {1000L, 7L, 1L}) {
    Check_Step("blocks of %ld samples", block);
    const RunRecord cut = Drive(lib, t, link, x, block);
    if (const std::string f = Run_Problem(cut); !f.empty())
      return Fail("blocks of " + std::to_string(block) + ": " + f);
    const double worst = Worst_Difference(whole.output, cut.output);
    if (worst > 1e-9 * peak) {
      char why[160];
      std::snprintf(why, sizeof why,
                    "blocks of %ld samples: output differs from the whole by up to %.3g of its peak", block,
                    peak > 0.0 ? worst / peak : worst);
      return Fail(why);
    }
    if (cut.clocks.size() != whole.clocks.size()) {
      return Fail("blocks of " + std::to_string(block) + " samples: " + std::to_string(cut.clocks.size()) +
                  " clock times against " + std::to_string(whole.clocks.size()) + " for the whole");
    }
    if (Worst_Difference(whole.clocks, cut.clocks) > 1e-9 * link.bit_time)
      return Fail("blocks of " + std::to_string(block) + " samples: clock times differ from the whole");
    identical = identical && Describe_Difference(whole, cut).empty();
  }
  return Pass(std::string("blocks of 1, 7, 1000 samples and the whole (") + std::to_string(x.size()) +
              " samples" +
              (whole.clocks.empty() ? "" : ", " + std::to_string(whole.clocks.size()) + " clocks") +
              (identical ? "): identical" : "): within 1e-9 of the peak"));
}

// Bits of start-up transient for one setting, and how it was measured.
struct Transient {
  long bits = -1;  // -1: no end seen; -2: not measurable (adaptive, no clocks)
  std::string method;
  bool adaptive = false;
  std::string problem;  // a run that went wrong
};

Transient Measure_Transient(const AmiLibrary& lib, const CheckLink& link, const std::string& params,
                            const std::vector<double>& input) {
  Transient t;
  ModelRun run;
  run.link = link;
  run.params_in = params;
  run.input = input;
  const RunRecord r = Run_Model(lib, run);
  if (t.problem = Run_Problem(r); !t.problem.empty()) return t;
  const long n = static_cast<long>(r.output.size());
  const long periodic = Transient_Bits(r.output, link.spb, kPrbs7Period, kTransientLevel);
  t.adaptive = periodic < 0;
  if (t.adaptive) {
    // The output never settles into the period of the input: the model
    // adapts all along, and its settling cannot be told from its adaptation
    // in the waveform. A receiver's clock recovery shows its lock in the
    // clock times.
    if (r.clocks.empty()) {
      t.bits = -2;
      return t;
    }
    t.bits = Clock_Lock_Bits(r.clocks, link.bit_time, kLockTolerance);
    t.method = "adaptive: clock recovery within 0.1 UI of its final phase";
    return t;
  }
  // Time-invariant once settled. What AMI_Init leaves behind shows against
  // an instance that AMI_Init left at rest (all-zero channel); the model's
  // memory filling with a pattern that had no past is no start-up transient.
  ModelRun rest = run;
  std::fill(rest.link.channel.begin(), rest.link.channel.end(), 0.0);
  const RunRecord q = Run_Model(lib, rest);
  if (Run_Problem(q).empty()) {
    const double peak = Peak_Abs(r.output);
    long last = -1;
    for (std::size_t i = 0; i < r.output.size(); ++i) {
      if (std::fabs(r.output[i] - q.output[i]) > kTransientLevel * peak) last = static_cast<long>(i);
    }
    if (last < n - 2 * kPrbs7Period * link.spb) {
      t.bits = last < 0 ? 0 : last / link.spb + 1;
      t.method = "against an instance AMI_Init left at rest, to 1e-6 of the peak";
      return t;
    }
  }
  // The output depends on AMI_Init's channel throughout (the model sets
  // itself up from it, or refuses a channel of zeros): the transient is then
  // the time it takes to settle into the period of the input.
  t.bits = periodic;
  t.method = "settling into the input's period, to 1e-6 of the peak";
  return t;
}

CheckOutcome Check_Ignore_Bits(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  const CheckLink link = Standard_Link();
  const long declared = t.Ignore_Bits();
  const long measured_to = std::min(declared, 200000L) + 4 * kPrbs7Period;
  const std::vector<double> input = Model_Input(t, link, 7, false, measured_to);
  auto not_settled = [&](const std::string& label) {
    return Fail(label + ": the output has not settled within " + std::to_string(measured_to) +
                " bits (Ignore_Bits " + std::to_string(declared) + ")");
  };
  Check_Step("PRBS7 over %ld bits, the defaults", measured_to);
  Transient longest = Measure_Transient(lib, link, t.params_in, input);
  if (!longest.problem.empty()) return Fail("the defaults: " + longest.problem);
  if (longest.bits == -2) {
    return Skip(
        "adaptive: the output keeps changing by over 1 % of its peak from one input period to the next, "
        "and no clock times show a lock; the start-up transient cannot be measured");
  }
  if (longest.bits < 0) return not_settled("the defaults");
  std::string where = "the defaults";
  std::size_t tried = 1;
  // An adaptive model's Ignore_Bits holds for its defaults; a fixed one's
  // for every setting.
  if (!longest.adaptive) {
    for (const auto& [label, params] : End_Settings(t)) {
      Check_Step("PRBS7 over %ld bits, %s", measured_to, label.c_str());
      const Transient m = Measure_Transient(lib, link, params, input);
      if (!m.problem.empty()) return Fail(label + ": " + m.problem);
      if (m.adaptive) continue;
      ++tried;
      if (m.bits < 0) return not_settled(label);
      if (m.bits > longest.bits) {
        longest = m;
        where = label;
      }
    }
  }
  const std::string figures = "longest start-up transient " + std::to_string(longest.bits) + " bits (" +
                              where + ", " + longest.method + "; " + std::to_string(tried) +
                              (tried == 1 ? " setting" : " settings") + "), Ignore_Bits " +
                              std::to_string(declared);
  if (longest.bits > declared) return Fail(figures);
  return Pass(figures);
}

}  // namespace

long Clock_Lock_Bits(const std::vector<double>& clocks, double bit_time, double tolerance_ui) {
  const std::size_t n = clocks.size();
  const std::size_t tail = static_cast<std::size_t>(kPrbs7Period);
  if (n < 2 * tail) return -1;
  auto phase = [&](double t) { return t / bit_time - std::floor(t / bit_time); };
  double c = 0.0;
  double s = 0.0;
  for (std::size_t k = n - tail; k < n; ++k) {
    c += std::cos(2.0 * M_PI * phase(clocks[k]));
    s += std::sin(2.0 * M_PI * phase(clocks[k]));
  }
  const double final_phase = std::atan2(s, c) / (2.0 * M_PI);
  std::size_t last = n;
  for (std::size_t k = 0; k < n; ++k) {
    double d = phase(clocks[k]) - final_phase;
    d -= std::round(d);
    if (std::fabs(d) > tolerance_ui) last = k;
  }
  if (last == n) return 0;
  if (last >= n - tail) return -1;
  return static_cast<long>(std::floor(clocks[last] / bit_time)) + 1;
}

long Transient_Bits(const std::vector<double>& y, int spb, long period_bits, double level) {
  const long period = period_bits * spb;
  const long n = static_cast<long>(y.size());
  if (n < 2 * period) return -1;
  double peak = 0.0;
  for (long i = n - period; i < n; ++i) peak = std::max(peak, std::fabs(y[static_cast<std::size_t>(i)]));
  long last = -1;
  for (long i = 0; i + period < n; ++i) {
    if (std::fabs(y[static_cast<std::size_t>(i)] - y[static_cast<std::size_t>(i + period)]) > level * peak)
      last = i;
  }
  if (last >= n - 2 * period) return -1;
  return last < 0 ? 0 : last / spb + 1;
}

std::vector<CheckSpec> Flow_Checks() {
  return {
      {"flows_agree", "flows", "statistical and time-domain pulse responses agree (linear models)",
       kNeedsGetWave, Check_Flows_Agree},
      {"block_cuts", "flows", "AMI_GetWave output independent of block cuts 1, 7, 1000 and whole",
       kNeedsGetWave, Check_Block_Cuts},
      {"ignore_bits", "flows", "Ignore_Bits covers the measured start-up transient", kNeedsGetWave,
       Check_Ignore_Bits},
  };
}

}  // namespace corvane::amisim
