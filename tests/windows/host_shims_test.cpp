// The Windows build's stand-ins for FFTW and dlfcn (host/windows/), which
// amisim.exe is built on: the transforms against a direct DFT, and the
// loader on the model DLL as a simulator loads it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "corvane_ami.h"
#include "host/windows/dlfcn.h"
#include "host/windows/fftw3.h"
#include "tests/common/case_name.h"

namespace {

using Cx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// X[k] = sum_j x[j] exp(sign 2 pi i j k / n), summed directly.
std::vector<Cx> Direct_Dft(const std::vector<Cx>& x, int sign) {
  const std::size_t n = x.size();
  std::vector<Cx> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t j = 0; j < n; ++j) {
      // Reducing j * k modulo n leaves the factor unchanged, since exp has period n in j k, and
      // keeps the angle within one turn, where cos and sin lose least. For n = 1024 and j = k =
      // 1023 the product 1046529 becomes 1.
      const double phase = sign * 2.0 * kPi * static_cast<double>((j * k) % n) / static_cast<double>(n);
      out[k] += x[j] * Cx(std::cos(phase), std::sin(phase));
    }
  }
  return out;
}

// Reproducible samples in -1 .. 1.
std::vector<double> Samples(std::size_t n, unsigned seed) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Bits 8 to 23 give 0 .. 65535, so the result runs from -1 to just under 1. Seed 1 steps to
    // 1103527590, whose bits give 50814 and a first sample of about 0.5507. The unsigned step
    // wraps by definition.
    x[i] = static_cast<double>((seed >> 8) & 0xffffu) / 32768.0 - 1.0;
  }
  return x;
}

class FftwOverEigen : public ::testing::TestWithParam<int> {};

// r2c, c2r (unnormalised, so c2r of r2c is n x) and both complex signs, with
// plans made once and executed twice on new contents, as amisim uses them.
TEST_P(FftwOverEigen, TransformsAgreeWithTheDirectSum) {
  const int n = GetParam();
  // A real input has a conjugate-symmetric spectrum, so n / 2 + 1 bins hold all of it: 5 for n =
  // 8, 3 for n = 5, 1 for n = 1.
  const std::size_t un = static_cast<std::size_t>(n), bins = un / 2 + 1;
  double* real = fftw_alloc_real(un);
  fftw_complex* half = fftw_alloc_complex(bins);
  fftw_complex* in = fftw_alloc_complex(un);
  fftw_complex* out = fftw_alloc_complex(un);
  // Each plan is tied to the buffers given here, so these must stay allocated until the last
  // execute, and new input is written into them in place.
  fftw_plan r2c = fftw_plan_dft_r2c_1d(n, real, half, FFTW_ESTIMATE);
  fftw_plan c2r = fftw_plan_dft_c2r_1d(n, half, real, FFTW_ESTIMATE);
  fftw_plan forward = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_plan backward = fftw_plan_dft_1d(n, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
  for (unsigned seed : {1u, 2u}) {
    const std::vector<double> x = Samples(un, seed);
    // Rounding error grows with the number of terms summed, so the tolerance scales with n: about
    // 1e-10 at 1024.
    const double tol = 1e-13 * n;
    std::memcpy(real, x.data(), un * sizeof(double));
    fftw_execute(r2c);
    const std::vector<Cx> expected = Direct_Dft(std::vector<Cx>(x.begin(), x.end()), -1);
    for (std::size_t k = 0; k < bins; ++k) {
      EXPECT_NEAR(half[k][0], expected[k].real(), tol) << n << " bin " << k;
      EXPECT_NEAR(half[k][1], expected[k].imag(), tol) << n << " bin " << k;
    }
    // This takes the bins r2c has just left in half and overwrites real. The bins are compared
    // beforehand because a c2r transform may destroy its input.
    fftw_execute(c2r);
    for (std::size_t j = 0; j < un; ++j) EXPECT_NEAR(real[j], n * x[j], tol) << n << " sample " << j;

    const std::vector<double> im = Samples(un, seed + 10);
    std::vector<Cx> z(un);
    for (std::size_t j = 0; j < un; ++j) {
      z[j] = Cx(x[j], im[j]);
      in[j][0] = x[j];
      in[j][1] = im[j];
    }
    // Both plans read the same in and write the same out, so each result is compared before the
    // next plan runs.
    for (const auto& [plan, sign] : {std::pair{forward, -1}, std::pair{backward, +1}}) {
      fftw_execute(plan);
      const std::vector<Cx> e = Direct_Dft(z, sign);
      for (std::size_t k = 0; k < un; ++k) {
        EXPECT_NEAR(out[k][0], e[k].real(), tol) << n << " sign " << sign << " bin " << k;
        EXPECT_NEAR(out[k][1], e[k].imag(), tol) << n << " sign " << sign << " bin " << k;
      }
    }
  }
  for (fftw_plan p : {r2c, c2r, forward, backward}) fftw_destroy_plan(p);
  for (void* p :
       {static_cast<void*>(real), static_cast<void*>(half), static_cast<void*>(in), static_cast<void*>(out)})
    fftw_free(p);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FftwOverEigen, ::testing::Values(1, 2, 3, 5, 6, 8, 12, 64, 100, 1024),
                         [](const ::testing::TestParamInfo<int>& row) {
                           const int p = row.param;
                           return corvane::testing_util::Case_Name(row.index, std::to_string(p));
                         });

TEST(DlfcnOverLoadLibrary, LoadsTheModelDllAndFindsItsEntryPoints) {
  void* lib = dlopen(CORVANE_MODEL_DLL, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // A successful load must leave no error pending.
  EXPECT_EQ(dlerror(), nullptr);
  for (const char* name : {"AMI_Init", "AMI_GetWave", "AMI_Close"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  // Nothing else is exported: not the model's routines, not the runtime's.
  for (const char* name : {"Init_TxModel", "_ZN7corvane12Init_TxModelEPNS_7TxModelEPdldddPKc", "malloc"}) {
    EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    // Reading the message also clears it, so it is kept in why for both checks below.
    const char* why = dlerror();
    ASSERT_NE(why, nullptr) << name;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(why).rfind("error ", 0), 0u) << why;
    EXPECT_EQ(dlerror(), nullptr) << "dlerror reports a failure once";
  }
  // One instance through the loaded entry points.
  const auto init = reinterpret_cast<decltype(&AMI_Init)>(dlsym(lib, "AMI_Init"));
  const auto close = reinterpret_cast<decltype(&AMI_Close)>(dlsym(lib, "AMI_Close"));
  std::vector<double> impulse(64, 0.0);
  impulse[3] = 1e11;
  char* out = nullptr;
  char* msg = nullptr;
  void* handle = nullptr;
  // A bit time of 100 ps at 3.125 ps a sample is 32 samples, so the 64-sample impulse spans two
  // bits. The null parameter string makes the expected text below the default settings.
  EXPECT_EQ(init(impulse.data(), 64, 0, 3.125e-12, 100e-12, nullptr, &out, &handle, &msg), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "(corvane_q4_vtr_ami_tx(TXPRECURSOR 0)(TXPOSTCURSOR 0)(TXDIFFCTRL 12)(PVT 0))");
  EXPECT_EQ(close(handle), 1);
  // The instance is closed first, because init and close point into the library and must not be
  // called after unloading.
  EXPECT_EQ(dlclose(lib), 0);

  EXPECT_EQ(dlopen("no_such_model.dll", RTLD_NOW), nullptr);
  EXPECT_NE(dlerror(), nullptr);
}

}  // namespace
