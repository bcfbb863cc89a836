#include "host/reports/stat_eye_report.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "host/reports/output_files.h"

namespace corvane::amisim {

namespace {

constexpr double kPs = 1e12;
constexpr double kMv = 1e3;

double Log10_Floor(double v) { return std::log10(std::max(v, 1e-300)); }

// One file through AtomicFile, its path added to written when complete.
class Output {
 public:
  Output(const OutputFolder& folder, const std::string& name, std::vector<std::string>* written)
      : file_(folder.Path(name)), written_(written) {
    file_.out().precision(9);
  }
  std::ofstream& out() { return file_.out(); }
  void Close() {
    file_.Commit();
    if (written_ != nullptr) written_->push_back(file_.path());
  }

 private:
  AtomicFile file_;
  std::vector<std::string>* written_;
};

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

std::vector<std::string> Stat_Eye_File_Names(bool time_domain) {
  std::vector<std::string> names = {"bathtub.csv", "ber_contour.csv"};
  if (time_domain) names.push_back("bathtub_time_domain.csv");
  return names;
}

void Write_Bathtub_And_Contour(const OutputFolder& folder, const std::string& prefix, const StatEyeResult& r,
                               std::vector<std::string>& written) {
  {
    Output f(folder, prefix + "bathtub.csv", &written);
    // PAM4: the worst eye's, then each eye's, bottom up.
    const bool eyes = r.levels == 4 && r.bathtub_ber_eyes.size() == 3;
    f.out() << (eyes ? "phase_ui,ber,ber_lower,ber_middle,ber_upper\n" : "phase_ui,ber\n");
    for (std::size_t i = 0; i < r.bathtub_ber.size(); ++i) {
      f.out() << r.bathtub_phase_ui[i] << ',' << r.bathtub_ber[i];
      if (eyes) {
        for (const std::vector<double>& eye : r.bathtub_ber_eyes) f.out() << ',' << eye[i];
      }
      f.out() << '\n';
    }
    f.Close();
  }
  {
    Output f(folder, prefix + "ber_contour.csv", &written);
    f.out() << "phase_ui,threshold_mV,log10_ber,log10_density\n";
    const std::size_t thresholds = r.contour_threshold.size();
    for (std::size_t p = 0; p < r.contour_phase_ui.size(); ++p) {
      for (std::size_t t = 0; t < thresholds; ++t) {
        f.out() << r.contour_phase_ui[p] << ',' << r.contour_threshold[t] * kMv << ','
                << Log10_Floor(r.contour_ber[p * thresholds + t]) << ','
                << Log10_Floor(r.contour_density[p * thresholds + t]) << '\n';
      }
    }
    f.Close();
  }
}

void Write_Stat_Eye_Files(const std::string& dir, const StatEyeResult& r, const LinkSetup& setup,
                          const std::optional<TimeDomainResult>& td, std::vector<std::string>& written) {
  const OutputFolder folder(dir);
  const int spb = setup.samples_per_bit;
  Write_Bathtub_And_Contour(folder, "", r, written);
  if (td) {
    Output f(folder, "bathtub_time_domain.csv", &written);
    // PAM4: errors, bits and ber are those of the symbols; the wrong bits
    // of the Gray code follow, of two bits a symbol.
    const bool pam4 = td->bit_errors.size() == td->errors.size() && r.levels == 4;
    f.out() << (pam4 ? "phase_ui,errors,bits,ber,bit_errors,bit_ber\n" : "phase_ui,errors,bits,ber\n");
    for (int c = 0; c <= 2 * spb; ++c) {
      const std::uint64_t errors = td->errors[static_cast<std::size_t>(c)];
      const double count = static_cast<double>(td->eye.bits);
      f.out() << Column_Phase(r, *td, spb, c) << ',' << errors << ',' << td->eye.bits << ','
              << (td->eye.bits > 0 ? static_cast<double>(errors) / count : 0.0);
      if (pam4) {
        const std::uint64_t wrong = td->bit_errors[static_cast<std::size_t>(c)];
        f.out() << ',' << wrong << ','
                << (td->eye.bits > 0 ? static_cast<double>(wrong) / (2.0 * count) : 0.0);
      }
      f.out() << '\n';
    }
    f.Close();
  }
  {
    // summary.csv again, whole: its rows so far, then these.
    std::ostringstream before;
    {
      std::ifstream in(folder.Path("summary.csv"), std::ios::binary);
      if (!in) throw OutputError("cannot read " + folder.Path("summary.csv"));
      before << in.rdbuf();
    }
    Output f(folder, "summary.csv", nullptr);
    f.out() << before.str();
    f.out() << "\"eye height at BER\",," << r.eye_height_ber * kMv << ",mV\n";
    f.out() << "\"eye width at BER\",," << r.eye_width_ber * kPs << ",ps\n";
    f.out() << "\"COM\",," << r.com_db << ",dB\n";
    f.out() << "\"BER target\",," << r.ber_target << ",\n";
    f.out() << "\"best phase at BER\",," << r.best_phase_ui << ",UI\n";
    f.out() << "\"interference amplitude at BER\",," << r.interference_amplitude * kMv << ",mV\n";
    f.out() << "\"levels\",," << r.levels << ",\n";
    const std::size_t best =
        static_cast<std::size_t>(std::lround(r.best_phase_ui / (r.phase_step / setup.bit_time))) +
        r.bathtub_ber.size() / 2;
    if (best < r.bathtub_ber.size()) {
      f.out() << "\"BER at the best phase, statistical\",," << r.bathtub_ber[best] << ",\n";
    }
    if (td) {
      long errors = 0;
      const double ber = Best_Column_Ber(r, *td, spb, errors);
      if (ber >= 0.0) f.out() << "\"BER at the best phase, time domain\",," << ber << ",\n";
    }
    f.Close();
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
      if (r.levels == 4) {
        std::fprintf(out, "  time domain at that phase:   %ld symbol errors in %ld symbols (SER %.3g)\n",
                     errors, td->eye.bits, ber);
      } else {
        std::fprintf(out, "  time domain at that phase:   %ld errors in %ld bits (BER %.3g)\n", errors,
                     td->eye.bits, ber);
      }
    }
  }
}

}  // namespace corvane::amisim
