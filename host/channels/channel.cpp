#include "host/channels/channel.h"

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/channels/overlap_add.h"

namespace corvane::amisim {

namespace {

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};
using RealBuffer = std::unique_ptr<double[], FftwFree>;
using ComplexBuffer = std::unique_ptr<fftw_complex[], FftwFree>;

RealBuffer Reals(std::size_t n) { return RealBuffer(fftw_alloc_real(n)); }
ComplexBuffer Complexes(std::size_t n) { return ComplexBuffer(fftw_alloc_complex(n)); }

void RealToComplex(int n, double* in, fftw_complex* out) {
  fftw_plan p = nullptr;
  {
    const std::lock_guard<std::mutex> planner(Fft_Planner_Lock());
    p = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
  }
  fftw_execute(p);
  const std::lock_guard<std::mutex> planner(Fft_Planner_Lock());
  fftw_destroy_plan(p);
}

void ComplexToReal(int n, fftw_complex* in, double* out) {
  fftw_plan p = nullptr;
  {
    const std::lock_guard<std::mutex> planner(Fft_Planner_Lock());
    p = fftw_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE);
  }
  fftw_execute(p);
  const std::lock_guard<std::mutex> planner(Fft_Planner_Lock());
  fftw_destroy_plan(p);
}

}  // namespace

double Line_Loss_Db(const LineSpec& spec, double f) {
  const double f_nyquist = 0.5 / spec.bit_time;
  const double x = f / f_nyquist;
  return -spec.loss_db * (spec.skin_fraction * std::sqrt(x) + (1.0 - spec.skin_fraction) * x);
}

std::vector<double> Make_Line_Impulse(const LineSpec& spec) {
  const double dt = spec.bit_time / spec.samples_per_bit;
  const int delay = static_cast<int>(std::lround(spec.delay / dt));
  std::vector<double> impulse(static_cast<std::size_t>(spec.length), 0.0);
  if (delay >= spec.length) return impulse;

  // A fine frequency grid keeps the cepstrum free of aliasing: the response
  // must die out well within n samples.
  int n = 65536;
  while (n < 16 * spec.length) n *= 2;
  const int half = n / 2;
  const double df = 1.0 / (n * dt);

  // Log-magnitude [Np] on the grid, then its real cepstrum.
  ComplexBuffer log_mag = Complexes(static_cast<std::size_t>(half) + 1);
  for (int k = 0; k <= half; ++k) {
    log_mag[k][0] = Line_Loss_Db(spec, k * df) * std::log(10.0) / 20.0;
    log_mag[k][1] = 0.0;
  }
  RealBuffer cepstrum = Reals(static_cast<std::size_t>(n));
  ComplexToReal(n, log_mag.get(), cepstrum.get());

  // Folding the cepstrum onto positive quefrencies gives the minimum-phase
  // log-spectrum (c2r is unnormalised: divide by n).
  for (int i = 0; i < n; ++i) {
    const double w = (i == 0 || i == half) ? 1.0 : (i < half ? 2.0 : 0.0);
    cepstrum[i] = cepstrum[i] * w / n;
  }
  ComplexBuffer spectrum = Complexes(static_cast<std::size_t>(half) + 1);
  RealToComplex(n, cepstrum.get(), spectrum.get());
  for (int k = 0; k <= half; ++k) {
    const std::complex<double> h = std::exp(std::complex<double>(spectrum[k][0], spectrum[k][1]));
    spectrum[k][0] = h.real();
    spectrum[k][1] = h.imag();
  }
  RealBuffer response = Reals(static_cast<std::size_t>(n));
  ComplexToReal(n, spectrum.get(), response.get());

  // Discrete response per sample -> impulse response [V/s], shifted by the delay.
  for (int i = delay; i < spec.length; ++i)
    impulse[static_cast<std::size_t>(i)] = response[i - delay] / n / dt;
  return impulse;
}

ImpulseFile Read_Impulse_File(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ImpulseFileError("cannot open impulse file " + path);
  ImpulseFile file;
  std::vector<double> times;
  int columns = 0;
  int line_no = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_no;
    for (char& c : line) {
      if (c == ',' || c == ';') c = ' ';
    }
    std::istringstream fields(line);
    std::vector<double> row;
    for (std::string f; fields >> f;) {
      if (row.empty() && f[0] == '#') break;
      char* end = nullptr;
      const double v = std::strtod(f.c_str(), &end);
      if (end != f.c_str() + f.size() || !std::isfinite(v)) {
        throw ImpulseFileError(path + " line " + std::to_string(line_no) + ": \"" + f + "\" is not a number");
      }
      row.push_back(v);
    }
    if (row.empty()) continue;
    if (row.size() > 2)
      throw ImpulseFileError(path + " line " + std::to_string(line_no) + ": more than two columns");
    const int cols = static_cast<int>(row.size());
    if (columns == 0) columns = cols;
    if (cols != columns) {
      throw ImpulseFileError(path + " line " + std::to_string(line_no) + ": column count changes");
    }
    if (cols == 2) times.push_back(row[0]);
    file.values.push_back(row.back());
  }
  if (file.values.size() < 8) throw ImpulseFileError(path + ": fewer than 8 samples");
  if (columns == 2) {
    const double dt = (times.back() - times.front()) / static_cast<double>(times.size() - 1);
    if (!(dt > 0.0)) throw ImpulseFileError(path + ": times do not increase");
    for (std::size_t i = 1; i < times.size(); ++i) {
      if (std::fabs(times[i] - times[i - 1] - dt) > 1e-3 * dt) {
        throw ImpulseFileError(path + ": times are not evenly spaced near sample " + std::to_string(i));
      }
    }
    file.sample_interval = dt;
  }
  return file;
}

}  // namespace corvane::amisim
