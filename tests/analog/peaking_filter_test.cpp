#include "analog/peaking_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analog/dpoly.h"
#include "analog/recursive_section.h"
#include "tests/common/bits.h"
#include "tests/common/transfer_function.h"

namespace corvane {
namespace {

using Cplx = std::complex<double>;

const double kPi = 3.14159265358979;

struct Design {
  double f;        // [Hz]
  double gain_db;  // [dB]
  double shape;
  double fs;  // [samples/s]
};

// Owns a section loaded by Design_Peaking_Filter.
class Designed {
 public:
  explicit Designed(const Design& d) {
    Init_RecursiveSection(&section_);
    Design_Peaking_Filter(d.f, d.gain_db, d.shape, d.fs, &section_);
  }
  ~Designed() {
    Free_Dpoly(&section_.num);
    Free_Dpoly(&section_.den);
    Free_Dpoly(&section_.state);
  }
  Designed(const Designed&) = delete;
  Designed& operator=(const Designed&) = delete;

  std::vector<double> Num() const {
    return {section_.num.coeffs, section_.num.coeffs + section_.num.poly_length};
  }
  std::vector<double> Den() const {
    return {section_.den.coeffs, section_.den.coeffs + section_.den.poly_length};
  }
  // H(e^{j omega}) = sum b[i] e^{-j omega i} / sum a[i] e^{-j omega i}.
  Cplx Response(double omega) const {
    const Cplx z = std::polar(1.0, omega);
    return testing_util::Eval_Z(section_.num, z) / testing_util::Eval_Z(section_.den, z);
  }
  RecursiveSection* operator->() { return &section_; }

 private:
  RecursiveSection section_;
};

// The seventh-order base at p = s / W.
Cplx Base(Cplx p) {
  return (p + 0.86133) * (p * p + 1.68495 * p + 1.31703) * (p * p + 1.54203 * p + 2.95139) *
         (p * p + 1.14558 * p + 5.37034);
}

const double kK0 = 0.86133 * 1.31703 * 2.95139 * 5.37034;

// The zero pair's G as the root of (1 + G)^2 + (4 shape^2 / K) G = 10^(gain/10)
// and H = -2 shape sqrt(G / K).
void Zero_Pair(const Design& d, double* g, double* h) {
  const double k = 1.0 - d.shape * d.shape;
  const double b = 1.0 + 2.0 * d.shape * d.shape / k;
  *g = std::sqrt(b * b + std::pow(10.0, d.gain_db / 10.0) - 1.0) - b;
  *h = d.shape == 0.0 ? 0.0 : -2.0 * d.shape * std::sqrt(*g / k);  // G < 0 for a cut
}

// Continuous-time H(j Omega) = K0 Z / base.
Cplx Analog(const Design& d, double omega_analog) {
  double g = 0.0, h = 0.0;
  Zero_Pair(d, &g, &h);
  const Cplx p(0.0, omega_analog / (2.0 * kPi * d.f));
  return kK0 * (1.0 - h * p - g * p * p) / Base(p);
}

// Digital frequency at which the bilinear transform puts Omega.
double Warped(double omega_analog, double fs) { return 2.0 * std::atan(omega_analog / (2.0 * fs)); }

std::string Name(const Design& d) {
  char text[96];
  std::snprintf(text, sizeof text, "f %g gain_db %g shape %g fs %g", d.f, d.gain_db, d.shape, d.fs);
  return text;
}

const Design kDesigns[] = {
    {5e9, 6.0, 0.0, 1.6e11},  {5e9, 6.0, 0.3, 1.6e11},   {5e9, 6.0, -0.3, 1.6e11}, {14e9, 12.0, 0.6, 2.56e11},
    {7e9, 3.5, -0.8, 1.0e11}, {1e3, 9.0, 0.45, 48e3},    {5e9, -3.0, 0.0, 1.6e11}, {5e9, 0.0, 0.0, 1.6e11},
    {5e9, 0.0, 0.4, 1.6e11},  {2e9, 20.0, -0.1, 6.4e10},
};

// Relative tolerance against the closed forms. The coefficients of a
// seventh-order bilinear design lose digits to cancellation as fs / f grows:
// the worst case here (48 samples per period of f) is about 1.6e-9, the
// designs at 8 to 32 samples per period stay below 4e-11.
constexpr double kTol = 5e-9;

TEST(PeakingFilter, EightAndEightCoefficientsWithUnitGainAtDc) {
  for (const Design& d : kDesigns) {
    Designed filter(d);
    const std::vector<double> num = filter.Num();
    const std::vector<double> den = filter.Den();
    ASSERT_EQ(num.size(), 8u) << Name(d);
    ASSERT_EQ(den.size(), 8u) << Name(d);
    EXPECT_EQ(den[0], 1.0) << Name(d);
    double num_sum = 0.0, den_sum = 0.0;
    for (int i = 0; i < 8; ++i) {
      num_sum += num[static_cast<std::size_t>(i)];
      den_sum += den[static_cast<std::size_t>(i)];
    }
    EXPECT_NEAR(num_sum / den_sum, 1.0, kTol) << Name(d);
  }
}

// The bilinear transform maps Omega to 2 atan(Omega / 2 fs): there the
// discrete response must equal K0 Z / base, in magnitude and phase.
TEST(PeakingFilter, DiscreteResponseIsTheAnalogOneOnTheWarpedAxis) {
  for (const Design& d : kDesigns) {
    Designed filter(d);
    for (int i = 1; i <= 60; ++i) {
      const double omega_analog = 2.0 * kPi * d.f * (0.02 * i);  // 0.02 f .. 1.2 f
      const Cplx analog = Analog(d, omega_analog);
      const Cplx digital = filter.Response(Warped(omega_analog, d.fs));
      ASSERT_LT(std::abs(digital - analog), kTol * std::abs(analog)) << Name(d) << " at " << 0.02 * i << " f";
    }
  }
}

// |Z(jW)| taken from the filter alone: its response at the warped W times
// |base(jW)| / K0, where base(jW) = base(p = j).
TEST(PeakingFilter, ZeroPairGainAtTheDesignFrequencyIsGainDb) {
  for (const Design& d : kDesigns) {
    Designed filter(d);
    const double w = 2.0 * kPi * d.f;
    const double zero_pair =
        std::abs(filter.Response(Warped(w, d.fs))) * std::abs(Base(Cplx(0.0, 1.0))) / kK0;
    EXPECT_NEAR(20.0 * std::log10(zero_pair), d.gain_db, 1e-8) << Name(d);
  }
  // The base alone is about 3.01 dB down at f.
  const Design flat{5e9, 0.0, 0.0, 1.6e11};
  EXPECT_NEAR(20.0 * std::log10(std::abs(Base(Cplx(0.0, 1.0))) / kK0), 3.01, 0.01);
  EXPECT_NEAR(20.0 * std::log10(std::abs(Designed(flat).Response(Warped(2.0 * kPi * flat.f, flat.fs)))),
              -3.01, 0.01);
}

// gain_db = 0: Z = 1 and the filter is K0 / base alone; for shape 0 exactly,
// so the numerator is K0 (1 + z^-1)^7 / g: the binomial row.
TEST(PeakingFilter, ZeroGainIsThePlainBase) {
  const double binomial[8] = {1, 7, 21, 35, 35, 21, 7, 1};
  for (double shape : {0.0, 0.3, -0.7}) {
    const Design d{6e9, 0.0, shape, 1.92e11};
    Designed filter(d);
    const std::vector<double> num = filter.Num();
    for (int i = 0; i < 8; ++i) {
      EXPECT_NEAR(num[static_cast<std::size_t>(i)] / num[0], binomial[i], shape == 0.0 ? 1e-13 : 1e-9)
          << "shape " << shape << " index " << i;
    }
    for (int i = 1; i <= 40; ++i) {
      const double omega_analog = 2.0 * kPi * d.f * (0.05 * i);
      const Cplx p(0.0, 0.05 * i);
      const Cplx plain = kK0 / Base(p);
      EXPECT_LT(std::abs(filter.Response(Warped(omega_analog, d.fs)) - plain), kTol * std::abs(plain))
          << "shape " << shape << " at " << 0.05 * i << " f";
    }
  }
}

// shape and -shape share G and the base and flip H: same denominator bit for
// bit, same magnitude, different phase.
TEST(PeakingFilter, ShapeSignFlipsOnlyTheFirstOrderTerm) {
  for (double shape : {0.3, 0.65}) {
    const Design plus{5e9, 6.0, shape, 1.6e11};
    const Design minus{5e9, 6.0, -shape, 1.6e11};
    Designed a(plus);
    Designed b(minus);
    EXPECT_EQ(testing_util::Bits(a.Den()), testing_util::Bits(b.Den()));
    EXPECT_NE(a.Num(), b.Num());
    for (int i = 1; i <= 40; ++i) {
      const double omega = Warped(2.0 * kPi * plus.f * (0.05 * i), plus.fs);
      const double mag_a = std::abs(a.Response(omega));
      EXPECT_NEAR(std::abs(b.Response(omega)), mag_a, kTol * mag_a) << shape << " at " << 0.05 * i << " f";
    }
    // Z(jW) = 1 + G - jH: the sign of H shows as the sign of the phase
    // difference from the base alone.
    const double omega_w = Warped(2.0 * kPi * plus.f, plus.fs);
    const Cplx base_w = kK0 / Base(Cplx(0.0, 1.0));
    EXPECT_GT(std::arg(a.Response(omega_w) / base_w), 0.0) << "H < 0 for shape > 0";
    EXPECT_LT(std::arg(b.Response(omega_w) / base_w), 0.0) << "H > 0 for shape < 0";
  }
}

TEST(PeakingFilter, StateAndPositionAreLeftAsTheyWere) {
  RecursiveSection section;
  Init_RecursiveSection(&section);
  New_Dpoly(&section.num, 3);  // coefficients of another length, replaced
  New_Dpoly(&section.den, 3);
  New_Dpoly(&section.state, 3);
  section.state.coeffs[1] = 0.75;
  section.pos = 2;
  const double* state = section.state.coeffs;
  Design_Peaking_Filter(5e9, 6.0, 0.3, 1.6e11, &section);
  EXPECT_EQ(section.num.poly_length, 8);
  EXPECT_EQ(section.den.poly_length, 8);
  EXPECT_EQ(section.state.coeffs, state);
  EXPECT_EQ(section.state.poly_length, 3);
  EXPECT_EQ(section.state.coeffs[1], 0.75);
  EXPECT_EQ(section.pos, 2);

  // The next sample makes a state of 8 at rest; a long run of ones settles at
  // the DC gain of 1.
  double y = 0.0;
  for (int i = 0; i < 4000; ++i) y = Run_RecursiveSection(&section, 1.0);
  EXPECT_EQ(section.state.poly_length, 8);
  EXPECT_NEAR(y, 1.0, 1e-9);

  // Designing again into loaded coefficients keeps their arrays and the state.
  const double* num = section.num.coeffs;
  const double* den = section.den.coeffs;
  Design_Peaking_Filter(5e9, 6.0, -0.3, 1.6e11, &section);
  EXPECT_EQ(section.num.coeffs, num);
  EXPECT_EQ(section.den.coeffs, den);
  EXPECT_NEAR(Run_RecursiveSection(&section, 1.0), 1.0, 1e-6);  // no restart from rest

  Free_Dpoly(&section.num);
  Free_Dpoly(&section.den);
  Free_Dpoly(&section.state);
}

TEST(PeakingFilter, ShapeOfOneGivesNonFiniteCoefficients) {
  Designed filter(Design{5e9, 6.0, 1.0, 1.6e11});
  bool non_finite = false;
  for (double x : filter.Num()) non_finite = non_finite || !std::isfinite(x);
  EXPECT_TRUE(non_finite);
}

}  // namespace
}  // namespace corvane
