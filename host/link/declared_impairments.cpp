#include "host/link/declared_impairments.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace corvane::amisim {

void Add_Declared(const ModelImpairments& m, StatEyeOptions& stat) {
  stat.rj_rms = std::hypot(stat.rj_rms, m.rj);
  stat.dj_pp += m.dj_pp;
  stat.dcd += m.dcd_pp;
  stat.sj += m.sj;
  if (m.sj_frequency > 0.0) stat.sj_frequency = m.sj_frequency;
  if (!m.table_times.empty()) {
    stat.jitter_table_times = m.table_times;
    stat.jitter_table_weights = m.table_weights;
  }
  stat.rx_rj_rms = std::hypot(stat.rx_rj_rms, m.rx_rj);
  stat.rx_dj_pp += m.rx_dj_pp;
  stat.rx_dcd += m.rx_dcd_pp;
  stat.rx_sj += m.rx_sj;
  stat.noise_rms = std::hypot(stat.noise_rms, m.noise_rms);
  if (m.levels == 4 && stat.levels == 2) stat.levels = 4;
}

void Add_Declared(const ModelImpairments& m, Impairments& imp) {
  imp.rj = std::hypot(imp.rj, m.rj);
  imp.dj += m.dj_pp;
  imp.dcd += m.dcd_pp;
  imp.sj += m.sj;
  if (m.sj_frequency > 0.0) imp.sj_frequency = m.sj_frequency;
  if (!m.table_times.empty()) {
    imp.jitter_table_times = m.table_times;
    imp.jitter_table_weights = m.table_weights;
  }
  imp.noise_rms = std::hypot(imp.noise_rms, m.noise_rms);
}

std::vector<double> Pam4_Slicers(const std::vector<double>& eye_thresholds, const ModelImpairments& m,
                                 std::string& line) {
  std::vector<double> slicers = eye_thresholds;
  if (slicers.size() != 3) {
    line.clear();
    return slicers;
  }
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    if (std::isnan(m.pam4_thresholds[k])) continue;
    slicers[static_cast<std::size_t>(k)] = m.pam4_thresholds[k];
    any = true;
  }
  char text[320];
  if (any && !(slicers[0] < slicers[1] && slicers[1] < slicers[2])) {
    std::snprintf(text, sizeof text,
                  "warning: the model's PAM4 thresholds with the statistical eye's give slicers %.1f, %.1f, "
                  "%.1f mV, not ascending: the statistical eye's %.1f, %.1f, %.1f mV used",
                  slicers[0] * 1e3, slicers[1] * 1e3, slicers[2] * 1e3, eye_thresholds[0] * 1e3,
                  eye_thresholds[1] * 1e3, eye_thresholds[2] * 1e3);
    line = text;
    return eye_thresholds;
  }
  auto from = [&](int k) {
    return std::isnan(m.pam4_thresholds[k]) ? "the statistical eye's" : "the model's";
  };
  std::snprintf(text, sizeof text,
                "PAM4 slicers of the time domain %.1f, %.1f, %.1f mV (lower %s, center %s, upper %s)",
                slicers[0] * 1e3, slicers[1] * 1e3, slicers[2] * 1e3, from(0), from(1), from(2));
  line = text;
  return slicers;
}

void Print_Declared(std::FILE* out,
                    const std::vector<std::pair<const char*, const ModelImpairments*>>& models,
                    const StatEyeOptions& s) {
  bool any = false;
  std::string unused;
  for (const auto& [label, m] : models) {
    for (const std::string& line : m->used) {
      std::fprintf(out, "declared     %s [%s]\n", line.c_str(), label);
      any = true;
    }
    for (const std::string& name : m->unused)
      unused += (unused.empty() ? "" : ", ") + name + " [" + label + "]";
  }
  if (any) {
    std::fprintf(
        out,
        "in force     with the command line's: Rj %g ps rms, Dj %g ps, DCD %g ps, Sj %g ps at %g MHz%s; "
        "receiver clock Rj %g ps rms, Dj %g ps, DCD %g ps, Sj %g ps; noise %g mV rms; %s\n",
        s.rj_rms * 1e12, s.dj_pp * 1e12, s.dcd * 1e12, s.sj * 1e12, s.sj_frequency * 1e-6,
        s.jitter_table_times.empty() ? "" : ", a jitter table", s.rx_rj_rms * 1e12, s.rx_dj_pp * 1e12,
        s.rx_dcd * 1e12, s.rx_sj * 1e12, s.noise_rms * 1e3, s.levels == 4 ? "PAM4" : "NRZ");
  }
  if (!unused.empty())
    std::fprintf(out, "note         reserved parameters read, not used: %s\n", unused.c_str());
}

}  // namespace corvane::amisim
