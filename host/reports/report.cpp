#include "host/reports/report.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "host/models/text_input.h"
#include "host/reports/output_files.h"

namespace corvane::amisim {

namespace {

constexpr double kPs = 1e12;
constexpr double kMv = 1e3;

// One CSV file through AtomicFile: complete under its name or not there.
class CsvFile {
 public:
  CsvFile(const OutputFolder& folder, const std::string& name, std::vector<std::string>& written)
      : file_(folder.Path(name)), written_(written) {
    file_.out().precision(9);
  }
  std::ofstream& out() { return file_.out(); }
  void Close() {
    file_.Commit();
    written_.push_back(file_.path());
  }

 private:
  AtomicFile file_;
  std::vector<std::string>& written_;
};

double At(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

// The largest magnitude of the pulse response's last unit interval over its
// largest magnitude; above kLongTail the channel is noted as shorter than the
// pulse's decay.
constexpr double kLongTail = 0.01;
double Tail_Share(const std::vector<double>& pulse, int spb) {
  double peak = 0.0, tail = 0.0;
  const std::size_t from =
      pulse.size() > static_cast<std::size_t>(spb) ? pulse.size() - static_cast<std::size_t>(spb) : 0;
  for (std::size_t k = 0; k < pulse.size(); ++k) {
    peak = std::max(peak, std::fabs(pulse[k]));
    if (k >= from) tail = std::max(tail, std::fabs(pulse[k]));
  }
  return peak > 0.0 ? tail / peak : 0.0;
}

}  // namespace

std::string Csv_Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

namespace {}  // namespace

std::vector<SummaryRow> Summary_Rows(const LinkSimulation& sim, const std::optional<TimeDomainResult>& td) {
  const StatisticalResult& s = sim.statistical();
  const double dt = sim.sample_interval();
  const double ui = sim.setup().bit_time;
  std::vector<SummaryRow> rows = {
      {"main cursor", s.channel.main_cursor * kMv, s.link.main_cursor * kMv, true, "mV"},
      {"first pre-cursor", At(s.channel.pre_cursors, 0) * kMv, At(s.link.pre_cursors, 0) * kMv, true, "mV"},
      {"first post-cursor", At(s.channel.post_cursors, 0) * kMv, At(s.link.post_cursors, 0) * kMv, true,
       "mV"},
      {"pre-cursor ISI", s.channel.pre_isi * kMv, s.link.pre_isi * kMv, true, "mV"},
      {"post-cursor ISI", s.channel.post_isi * kMv, s.link.post_isi * kMv, true, "mV"},
      {"eye height, statistical", s.channel.eye_height * kMv, s.link.eye_height * kMv, true, "mV"},
      {"eye width, statistical", s.channel.eye_width * dt * kPs, s.link.eye_width * dt * kPs, true, "ps"},
      {"eye width, statistical", s.channel.eye_width * dt / ui, s.link.eye_width * dt / ui, true, "UI"},
  };
  if (td) {
    rows.push_back({"eye height, time domain", 0.0, td->eye.height * kMv, false, "mV"});
    rows.push_back({"eye width, time domain", 0.0, td->eye.width * dt * kPs, false, "ps"});
    rows.push_back({"eye width, time domain", 0.0, td->eye.width * dt / ui, false, "UI"});
  }
  return rows;
}

std::vector<std::string> Report_File_Names(bool time_domain, bool crosstalk) {
  std::vector<std::string> names = {"impulse.csv", "pulse.csv", "eye_opening.csv", "summary.csv",
                                    "parameters.csv"};
  if (time_domain) names.insert(names.end(), {"waveform.csv", "eye.csv"});
  if (crosstalk) names.push_back("crosstalk.csv");  // written by Write_Crosstalk_Csv
  return names;
}

std::vector<std::string> Write_Csv_Files(const std::string& dir, const LinkSimulation& sim,
                                         const std::optional<TimeDomainResult>& td) {
  OutputFolder folder(dir);
  folder.Claim(Report_File_Names(td.has_value(), !sim.statistical().crosstalk.empty()));
  const StatisticalResult& s = sim.statistical();
  const double dt = sim.sample_interval();
  const int spb = sim.setup().samples_per_bit;
  std::vector<std::string> written;

  {
    // The transmitter's parameter string (its root name and settings), for
    // the pictures' titles.
    CsvFile f(folder, "parameters.csv", written);
    f.out() << "model,parameters_in\ntransmitter," << Csv_Quoted(s.params_in) << '\n';
    f.Close();
  }
  {
    CsvFile f(folder, "impulse.csv", written);
    f.out() << "time_ps,channel_V_per_s,channel_tx_V_per_s\n";
    for (std::size_t k = 0; k < s.channel_impulse.size(); ++k) {
      f.out() << static_cast<double>(k) * dt * kPs << ',' << s.channel_impulse[k] << ','
              << At(s.link_impulse, k) << '\n';
    }
    f.Close();
  }
  {
    CsvFile f(folder, "pulse.csv", written);
    f.out() << "time_ps,channel_mV,channel_tx_mV\n";
    for (std::size_t k = 0; k < s.channel_pulse.size(); ++k) {
      f.out() << static_cast<double>(k) * dt * kPs << ',' << s.channel_pulse[k] * kMv << ','
              << At(s.link_pulse, k) * kMv << '\n';
    }
    f.Close();
  }
  if (td) {
    {
      CsvFile f(folder, "waveform.csv", written);
      f.out() << "time_ps,tx_mV,rx_mV\n";
      for (std::size_t i = 0; i < td->excerpt_tx.size(); ++i) {
        f.out() << static_cast<double>(td->excerpt_start + static_cast<long>(i)) * dt * kPs << ','
                << td->excerpt_tx[i] * kMv << ',' << At(td->excerpt_rx, i) * kMv << '\n';
      }
      f.Close();
    }
    {
      CsvFile f(folder, "eye.csv", written);
      const int sub = td->columns / (2 * spb);
      f.out() << "mV\\ps";
      for (int c = 0; c < td->columns; ++c) f.out() << ',' << (static_cast<double>(c) / sub - spb) * dt * kPs;
      f.out() << '\n';
      const double row_height = (td->v_max - td->v_min) / td->rows;
      for (int r = 0; r < td->rows; ++r) {
        f.out() << (td->v_min + (r + 0.5) * row_height) * kMv;
        for (int c = 0; c < td->columns; ++c) {
          f.out() << ','
                  << td->counts[static_cast<std::size_t>(r) * static_cast<std::size_t>(td->columns) +
                                static_cast<std::size_t>(c)];
        }
        f.out() << '\n';
      }
      f.Close();
    }
  }
  {
    // Vertical opening per sampling phase, over the same two unit intervals.
    CsvFile f(folder, "eye_opening.csv", written);
    f.out() << "time_ps,statistical_mV,time_domain_mV\n";
    const long k0 = s.link.main_index + std::lround(s.link.best_offset);
    const int n = static_cast<int>(s.link_pulse.size());
    for (int c = 0; c <= 2 * spb; ++c) {
      const long k = k0 - spb + c;
      double eh = (k >= 0 && k < n) ? s.link_pulse[static_cast<std::size_t>(k)] : 0.0;
      for (long j = k - spb; j > -spb; j -= spb)
        eh -= j >= 0 ? std::fabs(s.link_pulse[static_cast<std::size_t>(j)]) : 0.0;
      for (long j = k + spb; j < n; j += spb) eh -= std::fabs(s.link_pulse[static_cast<std::size_t>(j)]);
      f.out() << (c - spb) * dt * kPs << ',' << eh * kMv;
      if (td && std::isfinite(td->opening[static_cast<std::size_t>(c)])) {
        f.out() << ',' << td->opening[static_cast<std::size_t>(c)] * kMv;
      } else {
        f.out() << ',';
      }
      f.out() << '\n';
    }
    f.Close();
  }
  {
    CsvFile f(folder, "summary.csv", written);
    f.out() << "quantity,channel,channel_tx,unit\n";
    for (const SummaryRow& row : Summary_Rows(sim, td)) {
      f.out() << '"' << row.quantity << "\",";
      if (row.has_channel) f.out() << row.channel;
      f.out() << ',' << row.link << ',' << row.unit << '\n';
    }
    // The timing, for whoever plots the files.
    f.out() << "\"unit interval\",," << sim.setup().bit_time * kPs << ",ps\n";
    f.out() << "\"sample interval\",," << dt * kPs << ",ps\n";
    f.out() << "\"samples per bit\",," << spb << ",\n";
    if (td) {
      f.out() << "\"bits in the eye\",," << td->eye.bits << ",\n";
      // Where the measured height lies, from the window's centre.
      f.out() << "\"eye centre, time domain\",," << (td->eye.best_column - spb) * dt * kPs << ",ps\n";
    }
    f.Close();
  }
  return written;
}

void Print_Header(std::FILE* out, const RunInfo& info, const LinkSimulation& sim) {
  const StatisticalResult& s = sim.statistical();
  const LinkSetup& setup = sim.setup();
  std::fprintf(out, "model        %s (%s, %s)\n", info.model_name.c_str(), info.library.c_str(),
               info.ami_file.c_str());
  std::fprintf(out,
               "             AMI_Version %s, Init_Returns_Impulse %s, GetWave_Exists %s, Ignore_Bits %ld\n",
               info.ami_version.c_str(), info.init_returns_impulse ? "True" : "False",
               info.get_wave_exists ? "True" : "False", info.ignore_bits_declared);
  std::fprintf(out, "params in    %s\n", Model_Text(s.params_in).c_str());
  // The model's texts are shown as they are, but bounded and with control
  // characters escaped: a model may hand back anything.
  const bool parenthesised =
      !s.params_out.empty() && s.params_out.front() == '(' && s.params_out.back() == ')';
  std::fprintf(out, "params out   %s%s\n", s.params_out_null ? "(null)" : Model_Text(s.params_out).c_str(),
               s.params_out_null || parenthesised ? "" : "  [not a parenthesised parameter string]");
  std::fprintf(out, "message      %s\n", s.message.empty() ? "(none)" : Model_Text(s.message).c_str());
  if (s.link_from_get_wave) {
    std::fprintf(out,
                 "statistical  Init_Returns_Impulse False: the model's response found through AMI_GetWave "
                 "(a step, differentiated), the channel after it\n");
  }
  std::fprintf(out, "channel      %s\n", info.channel.c_str());
  const double tail = Tail_Share(s.channel_pulse, setup.samples_per_bit);
  if (tail > kLongTail) {
    std::fprintf(
        out,
        "             note: the channel's pulse response still holds %.1f %% of its main cursor in its "
        "last UI (%zu UI long): the ISI of a longer memory is left out (a longer --channel-ui or "
        "impulse file holds it)\n",
        100.0 * tail, s.channel_pulse.size() / static_cast<std::size_t>(setup.samples_per_bit));
  }
  std::fprintf(out, "bit rate     %g Gb/s, %d samples per bit (%g ps)\n", 1e-9 / setup.bit_time,
               setup.samples_per_bit, sim.sample_interval() * kPs);
  std::fflush(out);
}

void Print_Results(std::FILE* out, const RunInfo& info, const LinkSimulation& sim,
                   const std::optional<TimeDomainResult>& td, const std::vector<std::string>& files) {
  if (td) {
    std::fprintf(
        out, "time domain  PRBS%d, %ld bits in blocks through %s; %ld bits in the eye from bit %ld; %.2f s\n",
        info.prbs_order, info.bits, td->used_get_wave ? "AMI_GetWave" : "the AMI_Init impulse response",
        td->eye.bits, td->first_bit, td->seconds);
  }
  std::fprintf(out, "\n  %-28s %12s %12s\n", "", "channel", "channel+Tx");
  for (const SummaryRow& row : Summary_Rows(sim, td)) {
    const std::string label = row.quantity + " [" + row.unit + "]";
    auto number = [&](double v) {
      if (row.unit == "UI") {
        std::fprintf(out, "%12.3f", v);
      } else {
        std::fprintf(out, "%12.1f", v);
      }
    };
    std::fprintf(out, "  %-28s ", label.c_str());
    if (row.has_channel) {
      number(row.channel);
    } else {
      std::fprintf(out, "%12s", "-");
    }
    std::fputc(' ', out);
    number(row.link);
    std::fputc('\n', out);
  }
  if (!files.empty()) {
    std::fprintf(out, "\nfiles       ");
    for (const std::string& f : files) std::fprintf(out, " %s", f.c_str());
    std::fprintf(out, "\n");
  }
}

}  // namespace corvane::amisim
