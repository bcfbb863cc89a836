#include "host/channels/channel.h"

#include <fftw3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "host/channels/overlap_add.h"
#include "host/models/text_input.h"

namespace corvane::amisim {

namespace {

// A time for a message: %g, not std::to_string's %f, which writes a
// picosecond time as 0.000000 and a time of 1e300 as 300 digits.
std::string Seconds_Text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return std::string(text);
}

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

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// One field of a line as a finite decimal number, or false.
bool Decimal_Field(const std::string& f, double& v) {
  for (const char c : f) {
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return false;
  }
  char* end = nullptr;
  v = std::strtod(f.c_str(), &end);
  return end == f.c_str() + f.size() && std::isfinite(v);
}

}  // namespace

ImpulseFile Read_Impulse_File(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    throw ImpulseFileError(path + ": is a folder, not an impulse file");
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
  if (!in) throw ImpulseFileError("cannot open impulse file " + path + ": " + std::strerror(errno));
  return Read_Impulse_Stream(in.get(), path);
}

ImpulseFile Read_Impulse_Stream(std::FILE* stream, const std::string& path) {
  ImpulseFile file;
  std::vector<double> times;
  std::vector<long> time_lines;
  int columns = 0;
  long line_no = 0;
  auto fail = [&](const std::string& what) {
    throw ImpulseFileError(path + ": line " + std::to_string(line_no) + ": " + what);
  };
  std::string line;
  bool at_end = false;
  while (!at_end) {
    // One line, bounded, refusing binary bytes as they come.
    line.clear();
    ++line_no;
    for (;;) {
      const int c = std::getc(stream);
      if (c == EOF) {
        at_end = true;
        break;
      }
      if (c == '\n') break;
      if (Is_Binary_Byte(static_cast<unsigned char>(c))) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", c);
        fail(std::string("byte ") + byte + " is not text (binary data?)");
      }
      if (line.size() >= kMaxImpulseLineBytes)
        fail("longer than " + std::to_string(kMaxImpulseLineBytes) + " bytes");
      line += static_cast<char>(c);
    }
    if (at_end && std::ferror(stream)) fail("cannot be read");
    for (char& c : line) {
      if (c == ',' || c == ';') c = ' ';
    }
    std::istringstream fields(line);
    double row[2];
    int cols = 0;
    for (std::string f; fields >> f;) {
      if (cols == 0 && f[0] == '#') break;
      if (cols == 2) fail("more than two columns");
      double v = 0.0;
      if (!Decimal_Field(f, v)) fail(Excerpt(f) + " is not a finite decimal number");
      row[cols++] = v;
    }
    if (cols == 0) continue;
    if (columns == 0) columns = cols;
    if (cols != columns)
      fail("column count changes from " + std::to_string(columns) + " to " + std::to_string(cols));
    if (file.values.size() >= kMaxImpulseSamples) {
      fail("more than " + std::to_string(kMaxImpulseSamples) +
           " samples: longer than any channel amisim takes");
    }
    if (cols == 2) {
      if (!times.empty() && !(row[0] > times.back()))
        fail("time " + Seconds_Text(row[0]) + " s is not after the time before it");
      times.push_back(row[0]);
      time_lines.push_back(line_no);
    }
    file.values.push_back(row[cols - 1]);
  }
  if (file.values.size() < 8) {
    throw ImpulseFileError(path + ": " + std::to_string(file.values.size()) + " samples, fewer than 8");
  }
  if (columns == 2) {
    const double dt = (times.back() - times.front()) / static_cast<double>(times.size() - 1);
    for (std::size_t i = 1; i < times.size(); ++i) {
      if (std::fabs(times[i] - times[i - 1] - dt) > 1e-3 * dt) {
        throw ImpulseFileError(
            path + ": line " + std::to_string(time_lines[i]) + ": times are not evenly spaced (step " +
            Seconds_Text(times[i] - times[i - 1]) + " s against " + Seconds_Text(dt) + " s on average)");
      }
    }
    file.sample_interval = dt;
  }
  return file;
}

}  // namespace corvane::amisim
