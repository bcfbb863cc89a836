#include "host/reports/stat_eye_report.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace corvane::amisim {

namespace {

constexpr double kPs = 1e12;
constexpr double kMv = 1e3;

double Log10_Floor(double v) { return std::log10(std::max(v, 1e-300)); }

std::ofstream Open(const std::filesystem::path& path, std::ios::openmode mode,
                   std::vector<std::string>* written) {
  std::ofstream out(path, mode);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.precision(9);
  if (written != nullptr) written->push_back(path.string());
  return out;
}

void Close(std::ofstream& out, const std::filesystem::path& path) {
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The statistical eye's phase [UI] of a time-domain sample column.
double Column_Phase(const StatEyeResult& r, const TimeDomainResult& td, int spb, int column) {
  return (static_cast<double>(td.centre + column - spb) - r.phase_origin) / spb;
}

// The time domain's error ratio at the sample column nearest the statistical
// best phase; -1 when that column lies outside its window.
double Best_Column_Ber(const StatEyeResult& r, const TimeDomainResult& td, int spb, long& errors) {
  const double at = r.phase_origin + r.best_phase_ui * spb - static_cast<double>(td.centre) + spb;
  const long column = std::lround(at);
  if (column < 0 || column > 2 * spb || td.eye.bits == 0) return -1.0;
  errors = static_cast<long>(td.errors[static_cast<std::size_t>(column)]);
  return static_cast<double>(errors) / static_cast<double>(td.eye.bits);
}

}  // namespace

void Write_Stat_Eye_Files(const std::string& dir, const StatEyeResult& r, const LinkSetup& setup,
                          const std::optional<TimeDomainResult>& td, std::vector<std::string>& written) {
  namespace fs = std::filesystem;
  const fs::path base(dir);
  const int spb = setup.samples_per_bit;
  {
    const fs::path path = base / "bathtub.csv";
    std::ofstream f = Open(path, std::ios::out, &written);
    f << "phase_ui,ber\n";
    for (std::size_t i = 0; i < r.bathtub_ber.size(); ++i)
      f << r.bathtub_phase_ui[i] << ',' << r.bathtub_ber[i] << '\n';
    Close(f, path);
  }
  {
    const fs::path path = base / "ber_contour.csv";
    std::ofstream f = Open(path, std::ios::out, &written);
    f << "phase_ui,threshold_mV,log10_ber,log10_density\n";
    const std::size_t thresholds = r.contour_threshold.size();
    for (std::size_t p = 0; p < r.contour_phase_ui.size(); ++p) {
      for (std::size_t t = 0; t < thresholds; ++t) {
        f << r.contour_phase_ui[p] << ',' << r.contour_threshold[t] * kMv << ','
          << Log10_Floor(r.contour_ber[p * thresholds + t]) << ','
          << Log10_Floor(r.contour_density[p * thresholds + t]) << '\n';
      }
    }
    Close(f, path);
  }
  if (td) {
    const fs::path path = base / "bathtub_time_domain.csv";
    std::ofstream f = Open(path, std::ios::out, &written);
    f << "phase_ui,errors,bits,ber\n";
    for (int c = 0; c <= 2 * spb; ++c) {
      const std::uint64_t errors = td->errors[static_cast<std::size_t>(c)];
      f << Column_Phase(r, *td, spb, c) << ',' << errors << ',' << td->eye.bits << ','
        << (td->eye.bits > 0 ? static_cast<double>(errors) / static_cast<double>(td->eye.bits) : 0.0) << '\n';
    }
    Close(f, path);
  }
  {
    const fs::path path = base / "summary.csv";
    std::ofstream f = Open(path, std::ios::app, nullptr);
    f << "\"eye height at BER\",," << r.eye_height_ber * kMv << ",mV\n";
    f << "\"eye width at BER\",," << r.eye_width_ber * kPs << ",ps\n";
    f << "\"COM\",," << r.com_db << ",dB\n";
    f << "\"BER target\",," << r.ber_target << ",\n";
    f << "\"best phase at BER\",," << r.best_phase_ui << ",UI\n";
    f << "\"interference amplitude at BER\",," << r.interference_amplitude * kMv << ",mV\n";
    f << "\"levels\",," << r.levels << ",\n";
    const std::size_t best =
        static_cast<std::size_t>(std::lround(r.best_phase_ui / (r.phase_step / setup.bit_time))) +
        r.bathtub_ber.size() / 2;
    if (best < r.bathtub_ber.size())
      f << "\"BER at the best phase, statistical\",," << r.bathtub_ber[best] << ",\n";
    if (td) {
      long errors = 0;
      const double ber = Best_Column_Ber(r, *td, spb, errors);
      if (ber >= 0.0) f << "\"BER at the best phase, time domain\",," << ber << ",\n";
    }
    Close(f, path);
  }
}

void Print_Stat_Eye_Summary(std::FILE* out, const StatEyeResult& r, const LinkSetup& setup,
                            const std::optional<TimeDomainResult>& td) {
  std::fprintf(out, "\nstatistical eye at BER %g (%s, %g mV voltage bins, %g ps phase steps)\n", r.ber_target,
               r.levels == 4 ? "PAM4, worst of three eyes" : "NRZ", r.voltage_step * kMv, r.phase_step * kPs);
  std::fprintf(out, "  %-28s %12.1f\n", "eye height at BER [mV]", r.eye_height_ber * kMv);
  std::fprintf(out, "  %-28s %12.1f\n", "eye width at BER [ps]", r.eye_width_ber * kPs);
  std::fprintf(out, "  %-28s %12.3f\n", "eye width at BER [UI]", r.eye_width_ber / setup.bit_time);
  std::fprintf(out, "  %-28s %12.2f\n", "COM [dB]", r.com_db);
  std::fprintf(out, "  %-28s %12.3f\n", "best phase [UI]", r.best_phase_ui);
  if (td) {
    long errors = 0;
    const double ber = Best_Column_Ber(r, *td, setup.samples_per_bit, errors);
    if (ber >= 0.0) {
      std::fprintf(out, "  time domain at that phase:   %ld errors in %ld bits (BER %.3g)\n", errors,
                   td->eye.bits, ber);
    }
  }
}

}  // namespace corvane::amisim
