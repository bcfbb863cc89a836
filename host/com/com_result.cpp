#include "host/com/com_result.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "host/channels/cascade.h"
#include "host/com/com_channel.h"
#include "host/com/com_package.h"
#include "host/com/com_pulse.h"

namespace corvane::amisim::com {
namespace {

std::vector<Segment> Segments(const std::vector<std::vector<double>>& z, const std::vector<double>& z_c,
                              std::size_t which) {
  std::vector<Segment> s;
  for (std::size_t i = 0; i < z.size(); ++i) s.push_back({z[i].size() == 1 ? z[i][0] : z[i][which], z_c[i]});
  return s;
}

struct Job {
  std::size_t case_index = 0;
  CtleSetting ctle;
  FomTerms best;
  std::size_t best_taps = 0;
};

// The spectra B(f) of every path (thru first) for one package case.
std::vector<std::vector<Complex>> Path_Spectra(const ComChannels& ch, const std::vector<Network>& on_grid,
                                               const ComConfig& c, const PulseGrid& g,
                                               const std::vector<double>& f, std::size_t which) {
  const Network rx_pkg = Reversed(Package(f, c.rx, Segments(c.z_p_rx, c.z_c, which), c.r_0, c.package_line));
  auto board = [&](double z) { return Line_Section(f, z, c.z_c_board, c.r_0, c.board_line); };
  std::vector<std::vector<Complex>> out;
  for (std::size_t p = 0; p < on_grid.size(); ++p) {
    const bool thru = p == 0;
    const bool near = !thru && ch.aggressors[p - 1].near_end;
    const auto& z_tx = thru ? c.z_p_tx : (near ? c.z_p_next : c.z_p_fext);
    const double z_bp = thru ? c.z_bp_tx : (near ? c.z_bp_next : c.z_bp_fext);
    Network s = Package(f, c.tx, Segments(z_tx, c.z_c, which), c.r_0, c.package_line);
    if (z_bp > 0.0) s = Star_Product(s, board(z_bp));
    s = Star_Product(s, on_grid[p]);
    if (c.z_bp_rx > 0.0) s = Star_Product(s, board(c.z_bp_rx));
    s = Star_Product(s, rx_pkg);
    const double a = thru ? c.a_v : (near ? c.a_ne : c.a_fe);
    out.push_back(Path_Spectrum(g, c, Terminated_Transfer(s, c.tx.r_d, c.rx.r_d, c.r_0), a));
  }
  return out;
}

void Make_Pulses(PulseMaker& maker, const std::vector<std::vector<Complex>>& spectra, const ComConfig& c,
                 const CtleSetting& s, PulseSet& set) {
  const std::vector<Complex> ctle = maker.Ctle_On_Grid({c.f_z, c.f_p1, c.f_p2, c.f_lf}, s);
  maker.Pulse(spectra[0], ctle, set.thru);
  set.xtalk.resize(spectra.size() - 1);
  for (std::size_t k = 1; k < spectra.size(); ++k) maker.Pulse(spectra[k], ctle, set.xtalk[k - 1]);
  set.sigma_n2 = Receiver_Noise_Variance(c, s);
}

}  // namespace

ComResult Compute_Com(const ComChannels& ch, const ComConfig& c, int threads) {
  double f_last = ch.thru.frequencies.back();
  for (const auto& a : ch.aggressors) f_last = std::min(f_last, a.network.frequencies.back());
  const PulseGrid g = Pulse_Grid(c, f_last);
  const std::vector<double> f = g.frequencies();
  std::vector<Network> on_grid{On_Uniform_Grid(ch.thru, g.df, g.bins)};
  for (const auto& a : ch.aggressors) on_grid.push_back(On_Uniform_Grid(a.network, g.df, g.bins));
  const std::size_t cases = c.package_cases();
  std::vector<std::vector<std::vector<Complex>>> spectra;
  for (std::size_t k = 0; k < cases; ++k) spectra.push_back(Path_Spectra(ch, on_grid, c, g, f, k));

  const std::vector<TxTaps> settings = Tx_Settings(c);
  if (settings.empty()) throw ConfigError(c.name + ": no transmitter setting has c(0) >= its minimum");
  const int first = settings.front().first;
  const int last = first + static_cast<int>(settings.front().c.size()) - 1;
  std::vector<Job> jobs;
  for (std::size_t k = 0; k < cases; ++k)
    for (double g1 : c.g_dc)
      for (double g2 : c.g_dc2) jobs.push_back({k, {g1, g2}, {}, 0});

  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  threads = std::min<int>(threads, static_cast<int>(jobs.size()));
  std::atomic<std::size_t> next{0};
  auto work = [&]() {
    PulseMaker maker(g);
    PulseSet set;
    for (std::size_t j = next++; j < jobs.size(); j = next++) {
      Job& job = jobs[j];
      Make_Pulses(maker, spectra[job.case_index], c, job.ctle, set);
      const FomEvaluator fom(c, set, first, last);
      for (std::size_t s = 0; s < settings.size(); ++s) {
        FomTerms t = fom.Evaluate(settings[s]);
        if (t.fom_db > job.best.fom_db) {
          job.best = std::move(t);
          job.best_taps = s;
        }
      }
    }
  };
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
  }

  ComResult r;
  r.fft_length = g.n;
  r.settings_scored = static_cast<long>(jobs.size() * settings.size());
  PulseMaker maker(g);
  const long m = c.samples_per_ui;
  const long n = g.n;
  for (std::size_t k = 0; k < cases; ++k) {
    const Job* best = nullptr;
    for (const Job& j : jobs)
      if (j.case_index == k && (!best || j.best.fom_db > best->best.fom_db)) best = &j;
    ComCase out;
    out.index = k;
    for (const auto& row : c.z_p_tx) out.z_tx.push_back(row.size() == 1 ? row[0] : row[k]);
    out.ctle = best->ctle;
    out.taps = settings[best->best_taps];
    out.fom = best->best;
    out.dt = g.dt;
    PulseSet set;
    Make_Pulses(maker, spectra[k], c, out.ctle, set);
    const FomEvaluator fom(c, set, first, last);
    const FomTerms& t = out.fom;
    std::vector<double> cursors;
    const long units = n / m;
    for (long u = 1; u < units; ++u) {
      double h = fom.Equalised(set.thru, out.taps, t.t_s + u * m);
      if (u <= c.n_b) h -= t.dfe[static_cast<std::size_t>(u - 1)] * t.h0;
      cursors.push_back(h);
    }
    for (std::size_t a = 0; a < set.xtalk.size(); ++a)
      for (long u = 0; u < units; ++u)
        cursors.push_back(fom.Equalised(set.xtalk[a], out.taps, t.xt_phase[a] + u * m));
    out.distribution = Combined_Distribution(std::move(cursors), c.levels,
                                             t.sigma_tx2 + t.sigma_j2 + t.sigma_n2, t.a_s, c.der_0);
    out.com_db = 20.0 * std::log10(t.a_s / out.distribution.a_ni);
    out.pulse_first = -5 * m;
    for (long j = out.pulse_first; j <= (c.n_b + 20) * m; ++j)
      out.pulse.push_back(fom.Equalised(set.thru, out.taps, t.t_s + j));
    r.cases.push_back(std::move(out));
  }
  for (std::size_t k = 1; k < r.cases.size(); ++k)
    if (r.cases[k].com_db < r.cases[r.worst].com_db) r.worst = k;
  r.com_db = r.cases[r.worst].com_db;
  r.pass = r.com_db >= c.threshold;
  return r;
}

}  // namespace corvane::amisim::com
