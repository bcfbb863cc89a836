#include "host/channels/terminations.h"

#include <fftw3.h>

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "host/channels/overlap_add.h"

namespace corvane::amisim {

namespace {

double Reflection(double ohms) { return (ohms - kReferenceOhms) / (ohms + kReferenceOhms); }

// Solves m x = y in place (y becomes x) for an n x n system, n <= 4, by
// Gaussian elimination with partial pivoting. A singular matrix (a lossless
// network resonating with its ends) gives non-finite values.
void Solve(std::array<Complex, 16>& m, std::array<Complex, 4>& y, int n) {
  auto at = [&m](int i, int j) -> Complex& { return m[static_cast<std::size_t>(i * 4 + j)]; };
  auto yi = [&y](int i) -> Complex& { return y[static_cast<std::size_t>(i)]; };
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r) {
      if (std::abs(at(r, col)) > std::abs(at(pivot, col))) pivot = r;
    }
    if (pivot != col) {
      for (int j = 0; j < n; ++j) std::swap(at(col, j), at(pivot, j));
      std::swap(yi(col), yi(pivot));
    }
    for (int r = col + 1; r < n; ++r) {
      const Complex f = at(r, col) / at(col, col);
      for (int j = col; j < n; ++j) at(r, j) -= f * at(col, j);
      yi(r) -= f * yi(col);
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    Complex s = yi(i);
    for (int j = i + 1; j < n; ++j) s -= at(i, j) * yi(j);
    yi(i) = s / at(i, i);
  }
}

}  // namespace

std::vector<Complex> Terminated_Transfer(const Network& n, const Terminations& ends) {
  if (n.ports != 2 && n.ports != 4)
    throw std::invalid_argument("a source and a load end a 2-port or a 4-port, not " +
                                std::to_string(n.ports) + " ports");
  if (!(ends.source_ohms >= 0.0) || !std::isfinite(ends.source_ohms))
    throw std::invalid_argument("a source resistance must be finite and not negative");
  if (!(ends.load_ohms > 0.0) || !std::isfinite(ends.load_ohms))
    throw std::invalid_argument("a load resistance must be finite and positive");
  const int p = n.ports;
  const int half = p / 2;
  const double gs = Reflection(ends.source_ohms);
  const double gl = Reflection(ends.load_ohms);
  std::array<double, 4> g{};
  std::array<Complex, 4> c{};
  for (int i = 0; i < p; ++i) g[static_cast<std::size_t>(i)] = i < half ? gs : gl;
  // A differential volt of open-circuit source voltage: +1/2 and -1/2 on a
  // pair, 1 on a single input.
  if (p == 4) {
    c[0] = 0.5 * (1.0 - gs) * 0.5;
    c[1] = -0.5 * (1.0 - gs) * 0.5;
  } else {
    c[0] = 0.5 * (1.0 - gs);
  }
  std::vector<Complex> t(n.size());
  for (std::size_t k = 0; k < n.size(); ++k) {
    std::array<Complex, 16> m{};
    std::array<Complex, 4> y{};
    for (int i = 0; i < p; ++i) {
      for (int j = 0; j < p; ++j) {
        const Complex s = n.at(k, i, j);
        m[static_cast<std::size_t>(i * 4 + j)] = (i == j ? 1.0 : 0.0) - s * g[static_cast<std::size_t>(j)];
        y[static_cast<std::size_t>(i)] += s * c[static_cast<std::size_t>(j)];
      }
    }
    Solve(m, y, p);
    // The outputs have no source: V = (1 + G) b there.
    const Complex out = p == 4 ? (1.0 + gl) * (y[2] - y[3]) : (1.0 + gl) * y[1];
    t[k] = 2.0 * out * ends.source_volts;
  }
  return t;
}

Network Line_Network(const std::vector<double>& impulse, double dt) {
  if (impulse.empty() || !(dt > 0.0)) throw std::invalid_argument("a line needs samples and a time step");
  int fft = 2;
  while (static_cast<std::size_t>(fft) < 2 * impulse.size()) fft *= 2;
  struct FftwFree {
    void operator()(void* q) const { fftw_free(q); }
  };
  const std::unique_ptr<double[], FftwFree> in(fftw_alloc_real(static_cast<std::size_t>(fft)));
  const std::size_t bins = static_cast<std::size_t>(fft / 2 + 1);
  const std::unique_ptr<fftw_complex[], FftwFree> out(fftw_alloc_complex(bins));
  for (int i = 0; i < fft; ++i) {
    const std::size_t u = static_cast<std::size_t>(i);
    in[u] = u < impulse.size() ? impulse[u] : 0.0;
  }
  fftw_plan plan = nullptr;
  {
    const std::lock_guard<std::mutex> planner(Fft_Planner_Lock());
    plan = fftw_plan_dft_r2c_1d(fft, in.get(), out.get(), FFTW_ESTIMATE);
  }
  fftw_execute(plan);
  {
    const std::lock_guard<std::mutex> planner(Fft_Planner_Lock());
    fftw_destroy_plan(plan);
  }
  Network line;
  line.ports = 4;
  line.frequencies.resize(bins);
  line.values.assign(bins * 16, Complex(0.0, 0.0));
  for (std::size_t k = 0; k < bins; ++k) {
    line.frequencies[k] = static_cast<double>(k) / (static_cast<double>(fft) * dt);
    const Complex h = dt * Complex(out[k][0], out[k][1]);
    line.at(k, 2, 0) = line.at(k, 0, 2) = line.at(k, 3, 1) = line.at(k, 1, 3) = h;
  }
  return line;
}

}  // namespace corvane::amisim
