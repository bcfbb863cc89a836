#include "host/reports/crosstalk_report.h"

#include <fstream>

#include "host/reports/output_files.h"

namespace corvane::amisim {

void Print_Crosstalk(std::FILE* out, const LinkSimulation& sim) {
  const StatisticalResult& s = sim.statistical();
  if (s.crosstalk.empty()) return;
  std::fprintf(out, "\ncrosstalk through the aggressors' transmitters, at the victim's sampling phase\n");
  double total = 0.0;
  for (const CrosstalkResult& x : s.crosstalk) {
    std::fprintf(out, "  %-40s peak-to-peak %9.2f mV\n", x.label.c_str(), x.peak_to_peak * 1e3);
    total += x.peak_to_peak;
  }
  std::fprintf(out, "  %-40s peak-to-peak %9.2f mV\n", "all aggressors", total * 1e3);
  std::fprintf(out, "  eye height, statistical, with crosstalk (peak distortion) %9.1f mV\n",
               (s.link.eye_height - total) * 1e3);
}

std::string Write_Crosstalk_Csv(const std::string& dir, const LinkSimulation& sim) {
  const StatisticalResult& s = sim.statistical();
  if (s.crosstalk.empty()) return {};
  OutputFolder folder(dir);
  folder.Claim({"crosstalk.csv"});
  AtomicFile file(folder.Path("crosstalk.csv"));
  std::ofstream& f = file.out();
  f.precision(10);
  f << "time_ps";
  for (std::size_t a = 0; a < s.crosstalk.size(); ++a) f << ",aggressor" << a + 1 << "_mV";
  f << '\n';
  const double dt = sim.sample_interval();
  for (std::size_t k = 0; k < s.crosstalk.front().link_pulse.size(); ++k) {
    f << static_cast<double>(k) * dt * 1e12;
    for (const CrosstalkResult& x : s.crosstalk)
      f << ',' << (k < x.link_pulse.size() ? x.link_pulse[k] * 1e3 : 0.0);
    f << '\n';
  }
  file.Commit();
  return file.path();
}

}  // namespace corvane::amisim
