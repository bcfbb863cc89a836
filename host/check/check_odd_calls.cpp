#include "host/check/check_odd_calls.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/models/text_input.h"

namespace corvane::amisim {

namespace {

std::string Short(const std::string& text) { return Model_Text(text, 80); }

constexpr double kTimingBoundUi = 0.01;  // how far a cursor may land from the whole-ratio run's [UI]

// A smooth channel defined in time, sampled at dt: a Gaussian impulse of
// unit area, sigma T/4, centred 3 T in, 16 T long.
CheckLink Smooth_Link(double bit_time, double dt) {
  CheckLink link;
  link.bit_time = bit_time;
  link.dt = dt;
  link.spb = static_cast<int>(std::lround(bit_time / dt));
  const double sigma = 0.25 * bit_time;
  const long n = std::lround(16.0 * bit_time / dt);
  for (long k = 0; k < n; ++k) {
    const double x = (static_cast<double>(k) * dt - 3.0 * bit_time) / sigma;
    link.channel.push_back(std::exp(-0.5 * x * x) / (sigma * std::sqrt(2.0 * M_PI)));
  }
  return link;
}

// The pulse response of an impulse response h at dt, at time t [s]:
// p(t) = S(t) - S(t - T), S the running integral of h, which reaches
// sum_{j<=k} h_j dt at (k + 1/2) dt, linear in between.
double Pulse_At(const std::vector<double>& h, double dt, double bit_time, double t) {
  auto integral = [&](double x) {
    const double u = x / dt - 0.5;
    if (u < 0.0) return 0.0;
    const std::size_t k = static_cast<std::size_t>(u);
    double sum = 0.0;
    for (std::size_t j = 0; j <= k && j < h.size(); ++j) sum += h[j] * dt;
    const double next = k + 1 < h.size() ? h[k + 1] * dt : 0.0;
    return sum + (u - static_cast<double>(k)) * next;
  };
  return integral(t) - integral(t - bit_time);
}

// Where the cursors of the pulse response returned at a ratio that is not
// whole land against the whole-ratio run's: for each cursor k (1 UI before
// the main cursor to 4 after) the time shift tau_k that best explains the
// difference e = p_odd - p_whole over the UI around it in least squares,
// tau_k = -sum e p' / sum p'^2 (p' the whole-ratio pulse's slope), over the
// cursors whose slope carries at least 1 % of the main cursor's. Returns the
// largest |tau_k| [UI]; *cursor receives its k.
double Cursor_Timing_Ui(const std::vector<double>& whole, double dt_whole, const std::vector<double>& odd,
                        double dt_odd, double bit_time, int* cursor) {
  const double step = bit_time / 64.0;
  const double end = static_cast<double>(whole.size()) * dt_whole;
  double main_t = 0.0;
  double peak = -1.0;
  for (double t = 0.0; t < end; t += step) {
    const double p = Pulse_At(whole, dt_whole, bit_time, t);
    if (p > peak) {
      peak = p;
      main_t = t;
    }
  }
  double main_energy = 0.0;
  double worst = 0.0;
  *cursor = 0;
  for (const int k : {0, -1, 1, 2, 3, 4}) {
    double num = 0.0;
    double den = 0.0;
    const double centre = main_t + k * bit_time;
    for (int j = -32; j < 32; ++j) {
      const double t = centre + (j + 0.5) * step;
      if (t - step < 0.0 || t + step > end) continue;
      const double slope =
          (Pulse_At(whole, dt_whole, bit_time, t + step) - Pulse_At(whole, dt_whole, bit_time, t - step)) /
          (2.0 * step);
      const double e = Pulse_At(odd, dt_odd, bit_time, t) - Pulse_At(whole, dt_whole, bit_time, t);
      num += e * slope;
      den += slope * slope;
    }
    if (k == 0) main_energy = den;
    if (!(den > 0.01 * main_energy) || den <= 0.0) continue;
    const double tau = std::fabs(num / den) / bit_time;
    if (tau > worst) {
      worst = tau;
      *cursor = k;
    }
  }
  return worst;
}

CheckOutcome Check_Odd_Spb(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  std::string noted;
  for (const int spb : {8, 16, 32, 64}) {
    ModelRun run;
    run.link = Standard_Link(spb);
    run.params_in = t.params_in;
    if (t.Get_Wave_Usable()) run.input = Model_Input(t, run.link, 7, false, 200);
    Check_Step("%d samples per bit", spb);
    const RunRecord r = Run_Model(lib, run);
    if (const std::string f = Run_Problem(r); !f.empty())
      return Fail(std::to_string(spb) + " samples per bit: " + f);
  }
  ModelRun run;
  run.link = Standard_Link(32, 15.0, 25.6);
  run.params_in = t.params_in;
  if (t.Get_Wave_Usable()) run.input = Model_Input(t, run.link, 7, false, 200);
  Check_Step("bit_time / sample_interval = 25.6");
  const RunRecord r = Run_Model(lib, run);
  if (!r.text_fault.empty()) return Fail("ratio 25.6: " + r.text_fault);
  if (r.init_status != 1) {
    if (r.message.empty()) return Fail("ratio 25.6 refused without a message");
    noted = "refused (\"" + Short(r.message) + "\")";
  } else {
    if (const std::string f = Run_Problem(r); !f.empty()) return Fail("ratio 25.6: " + f);
    noted = "taken, outputs finite";
    // Timing: the returned pulse response of a smooth channel at 25.6 and 32
    // samples per bit, compared in time.
    if (t.definition->Init_Returns_Impulse()) {
      ModelRun whole;
      whole.link = Smooth_Link(run.link.bit_time, run.link.bit_time / 32.0);
      whole.params_in = t.params_in;
      ModelRun odd = whole;
      odd.link = Smooth_Link(run.link.bit_time, run.link.bit_time / 25.6);
      Check_Step("timing: a smooth channel at 32 and at 25.6 samples per bit");
      const RunRecord a = Run_Model(lib, whole);
      const RunRecord b = Run_Model(lib, odd);
      if (a.init_status == 1 && b.init_status == 1 && All_Finite(a.impulse) && All_Finite(b.impulse)) {
        int cursor = 0;
        const double ui =
            Cursor_Timing_Ui(a.impulse, whole.link.dt, b.impulse, odd.link.dt, run.link.bit_time, &cursor);
        char text[300];
        // A model whose taps sit on whole samples (the ratio rounded to 26 or
        // cut to 25) misplaces cursor k by k 0.4 or k 0.6 samples: within two
        // samples over the cursors that carry the pulse, a warning that names
        // the offset. Past two samples the timing is wrong by more than the
        // sample grid explains: a failure.
        const double samples = ui * 25.6;
        if (ui > kTimingBoundUi) {
          std::snprintf(text, sizeof text,
                        "ratio 25.6: cursor %+d of its pulse response lands %.3f UI (%.2f samples) from "
                        "where the 32-samples-per-bit run puts it (bound %.2f UI): its timing follows "
                        "whole samples, not the bit time",
                        cursor, ui, samples, kTimingBoundUi);
          if (samples <= 2.0) return Warn(std::string(text) + ", within two samples");
          return Fail(text);
        }
        std::snprintf(text, sizeof text,
                      "its cursors land within %.3f UI of the 32-samples-per-bit run's (bound %.2f UI)", ui,
                      kTimingBoundUi);
        noted += "; " + std::string(text);
      }
    }
  }
  return Pass("8, 16, 32, 64 samples per bit taken, outputs finite; ratio 25.6 " + noted);
}

CheckOutcome Check_Short_Impulse(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  const CheckLink link = Standard_Link();
  std::string taken;
  std::string refused;
  for (int rows = 1; rows <= 5; ++rows) {
    // A short pulse of unit area: weights 1, 1/2, 1/4, ... normalised.
    std::vector<double> h(static_cast<std::size_t>(rows));
    double sum = 0.0;
    for (int i = 0; i < rows; ++i) sum += h[static_cast<std::size_t>(i)] = std::ldexp(1.0, -i);
    for (double& v : h) v /= sum * link.dt;
    Check_Step("AMI_Init with %d rows", rows);
    CheckInstance inst(lib, h, {}, link.dt, link.bit_time, t.params_in);
    const std::string label = std::to_string(rows) + (rows == 1 ? " row" : " rows");
    if (!inst.matrix_guard_intact())
      return Fail(label + ": AMI_Init wrote past the end of the impulse matrix");
    if (!inst.message_fault().empty()) return Fail(label + ": msg " + inst.message_fault());
    if (!inst.params_out_fault().empty())
      return Fail(label + ": AMI_parameters_out " + inst.params_out_fault());
    if (inst.init_status() != 1) {
      refused.append(refused.empty() ? "" : " ") += std::to_string(rows);
      continue;
    }
    if (!All_Finite(inst.Column(0))) return Fail(label + ": impulse response not finite");
    if (t.Get_Wave_Usable()) {
      std::vector<double> wave = Model_Input(t, link, 7, false, 64);
      Check_Step("AMI_GetWave after %d rows", rows);
      const long status = inst.Get_Wave(wave.data(), static_cast<long>(wave.size()));
      if (status != 1) return Fail(label + ": AMI_GetWave returned " + std::to_string(status));
      if (!inst.fault().empty()) return Fail(label + ": " + inst.fault());
      if (!All_Finite(wave)) return Fail(label + ": AMI_GetWave output not finite");
    }
    taken.append(taken.empty() ? "" : " ") += std::to_string(rows);
  }
  std::string reason = "rows";
  if (!taken.empty()) reason += " " + taken + " taken, outputs finite";
  if (!refused.empty()) reason += std::string(taken.empty() ? " " : "; rows ") + refused + " refused";
  return Pass(reason + "; nothing written past the matrix");
}

// params with text inserted right after "(root".
std::string Inserted(const std::string& params, const std::string& root, const std::string& text) {
  const std::size_t at = params.find(root);
  if (at == std::string::npos) return params;
  return params.substr(0, at + root.size()) + text + params.substr(at + root.size());
}

// params without the white space before parentheses (outside quotes).
std::string Without_Spaces(const std::string& params) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const char c = params[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < params.size() && std::isspace(static_cast<unsigned char>(params[j]))) ++j;
      if (j < params.size() && (params[j] == '(' || params[j] == ')')) {
        i = j - 1;
        continue;
      }
    }
    out += c;
  }
  return out;
}

CheckOutcome Check_Param_Strings(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  ModelRun base;
  base.link = Standard_Link();
  base.params_in = t.params_in;
  if (t.Get_Wave_Usable()) base.input = Model_Input(t, base.link, 7, false, 100);
  Check_Step("defaults %s", t.params_in.c_str());
  const RunRecord defaults = Run_Model(lib, base);
  if (const std::string f = Run_Problem(defaults); !f.empty()) return Fail("defaults: " + f);
  const std::string& root = t.definition->root_name;

  std::string bare;
  for (const std::string& params : {std::string(""), std::string("( )"), "(" + root + ")"}) {
    ModelRun run = base;
    run.params_in = params;
    Check_Step("AMI_parameters_in \"%s\"", params.c_str());
    const RunRecord r = Run_Model(lib, run);
    const std::string label = "\"" + params + "\"";
    if (!r.text_fault.empty()) return Fail(label + ": " + r.text_fault);
    if (!r.fault.empty()) return Fail(label + ": " + r.fault);
    if (r.init_status == 1) {
      if (const std::string f = Run_Problem(r); !f.empty()) return Fail(label + ": " + f);
    }
    bare.append(bare.empty() ? "" : ", ") += label + (r.init_status == 1 ? " taken" : " refused");
  }

  const struct {
    const char* what;
    std::string params;
  } same[] = {
      {"unknown parameters",
       Inserted(t.params_in, root, " (check_unknown_number 1) (check_unknown_text \"x y\")")},
      {"an unknown nested branch",
       Inserted(t.params_in, root, " (check_group (check_a 1) (check_b (check_c 2) (check_d \"x\")))")},
      {"no white space", Without_Spaces(t.params_in)},
  };
  for (const auto& c : same) {
    ModelRun run = base;
    run.params_in = c.params;
    Check_Step("%s: %s", c.what, c.params.c_str());
    const RunRecord r = Run_Model(lib, run);
    if (const std::string f = Run_Problem(r); !f.empty()) return Fail(std::string(c.what) + ": " + f);
    if (!Same_Signals(defaults, r))
      return Fail(std::string(c.what) + " change the results: " + Describe_Difference(defaults, r));
  }
  return Pass(bare +
              " without a crash; unknown parameters, an unknown nested branch and no white space give the "
              "defaults' results");
}

CheckOutcome Check_Small_Blocks(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  ModelRun whole;
  whole.link = Standard_Link();
  whole.params_in = t.params_in;
  whole.input = Model_Input(t, whole.link, 7, false, 100);
  whole.block = static_cast<long>(whole.input.size());
  Check_Step("whole waveform");
  const RunRecord reference = Run_Model(lib, whole);
  if (const std::string f = Run_Problem(reference); !f.empty()) return Fail("whole: " + f);

  CheckInstance inst(lib, whole.link.channel, {}, whole.link.dt, whole.link.bit_time, t.params_in);
  if (inst.init_status() != 1) return Fail("AMI_Init returned " + std::to_string(inst.init_status()));
  std::vector<double> wave = whole.input;
  const long total = static_cast<long>(wave.size());
  const long sizes[] = {0, 1, 0, 1, 1, 5, 0, 31, 1000, 0, 1};
  long at = 0;
  std::size_t k = 0;
  while (at < total) {
    const long n = k < std::size(sizes) ? sizes[k] : (k % 2 == 0 ? 0 : 1000);
    ++k;
    const long m = std::min(n, total - at);
    Check_Step("AMI_GetWave block of %ld samples at %ld", m, at);
    const long status = inst.Get_Wave(wave.data() + at, m);
    if (status != 1)
      return Fail("a block of " + std::to_string(m) + " samples: AMI_GetWave returned " +
                  std::to_string(status));
    if (!inst.fault().empty()) return Fail("a block of " + std::to_string(m) + " samples: " + inst.fault());
    at += m;
  }
  for (std::size_t i = 0; i < wave.size(); ++i) {
    if (std::memcmp(&wave[i], &reference.output[i], sizeof(double)) != 0) {
      char why[160];
      std::snprintf(why, sizeof why, "sample %zu is %.17g against %.17g with the whole waveform", i, wave[i],
                    reference.output[i]);
      return Fail(why);
    }
  }
  if (inst.clocks() != reference.clocks) return Fail("clock times differ from those of the whole waveform");
  return Pass(
      "blocks of 0 and 1 samples return 1, write nothing past the block, output bit for bit as whole");
}

CheckOutcome Check_Clock_Guard(const CheckTarget& t) {
  const AmiLibrary lib(t.library_path, false);
  const CheckLink link = Standard_Link();
  const std::vector<double> input = Model_Input(t, link, 7, false, 300);
  std::size_t clocks = 0;
  for (const long block : {1024L, 1000L}) {
    CheckInstance inst(lib, link.channel, {}, link.dt, link.bit_time, t.params_in);
    if (inst.init_status() != 1) return Fail("AMI_Init returned " + std::to_string(inst.init_status()));
    std::vector<double> wave = input;
    const long total = static_cast<long>(wave.size());
    for (long at = 0; at < total; at += block) {
      const long n = std::min(block, total - at);
      const long entries = (n + link.spb - 1) / link.spb + 1;
      Check_Step("AMI_GetWave of %ld samples, clock_times of %ld entries", n, entries);
      const long status = inst.Get_Wave(wave.data() + at, n, entries);
      if (status != 1) return Fail("AMI_GetWave returned " + std::to_string(status));
      if (!inst.fault().empty())
        return Fail("blocks of " + std::to_string(block) + " samples: " + inst.fault());
    }
    const std::vector<double>& c = inst.clocks();
    if (!All_Finite(c)) return Fail("clock times not finite");
    for (std::size_t i = 1; i < c.size(); ++i) {
      if (!(c[i] > c[i - 1])) return Fail("clock times not ascending at clock " + std::to_string(i));
    }
    clocks = c.size();
  }
  const std::string what = clocks == 0 ? "no clock times written"
                                       : std::to_string(clocks) + " clock times over 300 bits, ascending";
  return Pass("buffers of one entry per bit plus one, blocks of 1024 and 1000 samples: guards intact; " +
              what);
}

}  // namespace

std::vector<CheckSpec> Odd_Call_Checks() {
  return {
      {"odd_spb", "odd calls", "8, 16, 32, 64 samples per bit and a non-integer ratio", kNeedsInit,
       Check_Odd_Spb},
      {"short_impulse", "odd calls", "an impulse response of 1 to 5 rows", kNeedsInit, Check_Short_Impulse},
      {"odd_param_strings", "odd calls", "\"\", ( ), unknown parameters, nested branches, no white space",
       kNeedsInit, Check_Param_Strings},
      {"getwave_small_blocks", "odd calls", "AMI_GetWave blocks of 0 and 1 samples", kNeedsGetWave,
       Check_Small_Blocks},
      {"clock_times_guard", "odd calls", "clock_times of one entry per bit plus one: nothing written past it",
       kNeedsGetWave, Check_Clock_Guard},
  };
}

}  // namespace corvane::amisim
