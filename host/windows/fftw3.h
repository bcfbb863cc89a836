// The part of FFTW 3's interface that amisim uses, over Eigen's FFT (its
// built-in kissfft back end), for the Windows build: FFTW is not packaged
// for MinGW-w64, Eigen is header-only. The Linux build uses FFTW itself; the
// host's sources are the same for both.
//
// Transforms as FFTW defines them, unnormalised: r2c of n reals gives the
// n / 2 + 1 bins X[k] = sum_j x[j] exp(-2 pi i j k / n); c2r of those bins
// gives n times the inverse; dft_1d with FFTW_FORWARD (-1) or FFTW_BACKWARD
// (+1) the complex transform of that sign. Results agree with FFTW's to
// rounding (about 1e-15 of the largest value), not bit for bit.
//
// A plan keeps its arrays and its Eigen state; fftw_execute may be called on
// one plan from several threads (calls on the same plan take turns). The
// planner flags are accepted and have no effect; the thread routines are
// no-ops.
#ifndef CORVANE_HOST_WINDOWS_FFTW3_H
#define CORVANE_HOST_WINDOWS_FFTW3_H

#include <complex>
#include <cstdlib>
#include <mutex>
#include <unsupported/Eigen/FFT>
#include <vector>

typedef double fftw_complex[2];

inline constexpr unsigned FFTW_MEASURE = 0u;
inline constexpr unsigned FFTW_DESTROY_INPUT = 1u << 0;
inline constexpr unsigned FFTW_UNALIGNED = 1u << 1;
inline constexpr unsigned FFTW_PRESERVE_INPUT = 1u << 4;
inline constexpr unsigned FFTW_PATIENT = 1u << 5;
inline constexpr unsigned FFTW_ESTIMATE = 1u << 6;
inline constexpr unsigned FFTW_EXHAUSTIVE = 1u << 3;
inline constexpr int FFTW_FORWARD = -1;
inline constexpr int FFTW_BACKWARD = +1;

namespace corvane::fftw_eigen {

enum class Kind { kRealToComplex, kComplexToReal, kComplex };

struct Plan {
  Kind kind;
  int n;
  int sign;
  double* real;        // r2c input or c2r output: n values
  fftw_complex* bins;  // r2c output or c2r input: n / 2 + 1 values; dft_1d: input
  fftw_complex* out;   // dft_1d output: n values
  Eigen::FFT<double> fft;
  std::vector<std::complex<double>> work_in, work_out;
  std::mutex busy;
};

inline std::complex<double> Load(const fftw_complex c) { return {c[0], c[1]}; }
inline void Store(std::complex<double> v, fftw_complex c) {
  c[0] = v.real();
  c[1] = v.imag();
}

// The unscaled complex transform of work_in into work_out, of the plan's sign.
inline void Complex_Transform(Plan* p) {
  p->fft.SetFlag(Eigen::FFT<double>::Unscaled);
  p->work_out.resize(static_cast<std::size_t>(p->n));
  if (p->n == 1) {  // the transform of one value is that value (kissfft has no plan for it)
    p->work_out[0] = p->work_in[0];
  } else if (p->sign == FFTW_FORWARD) {
    p->fft.fwd(p->work_out.data(), p->work_in.data(), p->n);
  } else {
    p->fft.inv(p->work_out.data(), p->work_in.data(), p->n);
  }
}

inline void Execute(Plan* p, double* real, fftw_complex* bins, fftw_complex* out) {
  const std::lock_guard<std::mutex> lock(p->busy);
  const std::size_t n = static_cast<std::size_t>(p->n);
  const std::size_t half = n / 2;
  p->work_in.resize(n);
  switch (p->kind) {
    case Kind::kRealToComplex:
      for (std::size_t j = 0; j < n; ++j) p->work_in[j] = real[j];
      p->sign = FFTW_FORWARD;
      Complex_Transform(p);
      for (std::size_t k = 0; k <= half; ++k) Store(p->work_out[k], bins[k]);
      return;
    case Kind::kComplexToReal:
      // The full spectrum from its Hermitian half; the imaginary parts of the
      // DC and (even n) Nyquist bins are ignored, as FFTW ignores them.
      for (std::size_t k = 0; k <= half; ++k) p->work_in[k] = Load(bins[k]);
      p->work_in[0].imag(0.0);
      if (n % 2 == 0) p->work_in[half].imag(0.0);
      for (std::size_t k = half + 1; k < n; ++k) p->work_in[k] = std::conj(p->work_in[n - k]);
      p->sign = FFTW_BACKWARD;
      Complex_Transform(p);
      for (std::size_t j = 0; j < n; ++j) real[j] = p->work_out[j].real();
      return;
    case Kind::kComplex:
      for (std::size_t j = 0; j < n; ++j) p->work_in[j] = Load(bins[j]);
      Complex_Transform(p);
      for (std::size_t j = 0; j < n; ++j) Store(p->work_out[j], out[j]);
      return;
  }
}

}  // namespace corvane::fftw_eigen

typedef corvane::fftw_eigen::Plan* fftw_plan;

inline void* fftw_malloc(std::size_t bytes) { return std::malloc(bytes); }
inline double* fftw_alloc_real(std::size_t n) {
  return static_cast<double*>(std::malloc(n * sizeof(double)));
}
inline fftw_complex* fftw_alloc_complex(std::size_t n) {
  return static_cast<fftw_complex*>(std::malloc(n * sizeof(fftw_complex)));
}
inline void fftw_free(void* p) { std::free(p); }

inline fftw_plan fftw_plan_dft_r2c_1d(int n, double* in, fftw_complex* out, unsigned /*flags*/) {
  return new corvane::fftw_eigen::Plan{
      corvane::fftw_eigen::Kind::kRealToComplex, n, FFTW_FORWARD, in, out, nullptr, {}, {}, {}, {}};
}
inline fftw_plan fftw_plan_dft_c2r_1d(int n, fftw_complex* in, double* out, unsigned /*flags*/) {
  return new corvane::fftw_eigen::Plan{
      corvane::fftw_eigen::Kind::kComplexToReal, n, FFTW_BACKWARD, out, in, nullptr, {}, {}, {}, {}};
}
inline fftw_plan fftw_plan_dft_1d(int n, fftw_complex* in, fftw_complex* out, int sign, unsigned /*flags*/) {
  return new corvane::fftw_eigen::Plan{
      corvane::fftw_eigen::Kind::kComplex, n, sign, nullptr, in, out, {}, {}, {}, {}};
}

inline void fftw_execute(const fftw_plan p) { corvane::fftw_eigen::Execute(p, p->real, p->bins, p->out); }
inline void fftw_execute_dft_r2c(const fftw_plan p, double* in, fftw_complex* out) {
  corvane::fftw_eigen::Execute(p, in, out, nullptr);
}
inline void fftw_execute_dft_c2r(const fftw_plan p, fftw_complex* in, double* out) {
  corvane::fftw_eigen::Execute(p, out, in, nullptr);
}
inline void fftw_execute_dft(const fftw_plan p, fftw_complex* in, fftw_complex* out) {
  corvane::fftw_eigen::Execute(p, nullptr, in, out);
}
inline void fftw_destroy_plan(fftw_plan p) { delete p; }

inline void fftw_make_planner_thread_safe() {}
inline int fftw_init_threads() { return 1; }
inline void fftw_plan_with_nthreads(int /*threads*/) {}
inline void fftw_cleanup_threads() {}
inline void fftw_cleanup() {}

#endif  // CORVANE_HOST_WINDOWS_FFTW3_H
