// The receiver model's signal path against independent references: the
// CTLE's frequency response against the analog design it is meant to
// realise, the DFE's taps against the known cursors of a staircase channel
// (both flows), the clock recovery's sampling phase against the channel's
// eye centre, and the streaming contract of GetWave.
#include "rx/rx_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "params/param_writer.h"
#include "tests/common/case_name.h"
#include "tests/rx/rx_test_util.h"

namespace corvane {
namespace {

using rx_testing::Prbs15;
using rx_testing::RxInstance;
using rx_testing::Staircase_Impulse;
using rx_testing::Staircase_Wave;

constexpr double kPi = 3.14159265358979323846;
constexpr int kSpb = 32;
constexpr double kBitTime = 100e-12;
constexpr double kDt = kBitTime / kSpb;

// ---------------------------------------------------------------------------
// CTLE frequency response.

// The analog design, written out here from its definition: unit-DC-gain
// seventh-order base scaled to f times the zero pair 1 + G (s / W)^2 (shape 0:
// G = 10^(gain_db / 20) - 1).
std::complex<double> Analog_Ctle(double f_hz, double f_design, double gain_db) {
  const double w = 2.0 * kPi * f_design;
  const std::complex<double> p(0.0, 2.0 * kPi * f_hz / w);
  const double g = std::pow(10.0, gain_db / 20.0) - 1.0;
  const std::complex<double> base = (p + 0.86133) * (p * p + 1.68495 * p + 1.31703) *
                                    (p * p + 1.54203 * p + 2.95139) * (p * p + 1.14558 * p + 5.37034);
  const double k0 = 0.86133 * 1.31703 * 2.95139 * 5.37034;
  return k0 * (1.0 - g * p * p) / base;
}

// The section's response at f [Hz] for a sample rate fs.
std::complex<double> Digital_Response(const RecursiveSection& s, double f_hz, double fs) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f_hz / fs);
  std::complex<double> num = 0.0;
  std::complex<double> den = 0.0;
  std::complex<double> zk = 1.0;
  for (int i = 0; i < s.num.poly_length; ++i) {
    num += s.num.coeffs[i] * zk;
    den += s.den.coeffs[i] * zk;
    zk *= z1;
  }
  return num / den;
}

double Db(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }

// Peak of |H| over a fine logarithmic grid up to f_top: (frequency, dB).
template <class Response>
std::pair<double, double> Peak(Response response, double f_top) {
  std::pair<double, double> best{0.0, Db(response(1.0))};
  for (int i = 0; i <= 20000; ++i) {
    const double f = 1e6 * std::pow(f_top / 1e6, i / 20000.0);
    const double db = Db(response(f));
    if (db > best.second) best = {f, db};
  }
  return best;
}

struct CtleCase {
  double f_design;  // [Hz]
  double gain_db;
};

class CtleResponse : public ::testing::TestWithParam<CtleCase> {};

// The bilinear transform maps the analog frequency fa onto the digital one
// fd = (fs / pi) atan(pi fa / fs): at matching frequencies the digital
// response must equal the analog design. DC gain 1; gain at the design
// frequency gain_db less the base's 3.01 dB; the peak where the analog
// design has it.
TEST_P(CtleResponse, MatchesTheAnalogDesign) {
  const CtleCase c = GetParam();
  const double fs = 1.0 / kDt;
  RecursiveSection s;
  Build_Rx_Ctle(&s, c.f_design, c.gain_db, kDt);
  ASSERT_EQ(s.num.poly_length, 8);
  ASSERT_EQ(s.den.poly_length, 8);
  const auto digital_at_analog = [&](double fa) {
    return Digital_Response(s, fs / kPi * std::atan(kPi * fa / fs), fs);
  };

  // Eight coefficients far below fs lose a little precision in the sums of
  // the bilinear transform: a few parts in 10^7 at 2.5 GHz and 320 GS/s.
  EXPECT_NEAR(std::abs(Digital_Response(s, 0.0, fs)), 1.0, 1e-6);
  for (double fa : {0.1e9, 1e9, 0.5 * c.f_design, c.f_design, 2.0 * c.f_design, 5.0 * c.f_design}) {
    EXPECT_NEAR(Db(digital_at_analog(fa)), Db(Analog_Ctle(fa, c.f_design, c.gain_db)), 1e-4) << fa;
  }
  EXPECT_NEAR(Db(digital_at_analog(c.f_design)), c.gain_db - 3.01, 0.01);

  const auto analog_peak =
      Peak([&](double f) { return Analog_Ctle(f, c.f_design, c.gain_db); }, 4.0 * c.f_design);
  const auto digital_peak = Peak(digital_at_analog, 4.0 * c.f_design);
  EXPECT_NEAR(digital_peak.second, analog_peak.second, 1e-3);
  if (c.gain_db > 0.0) {
    EXPECT_NEAR(digital_peak.first / analog_peak.first, 1.0, 2e-3);
    // A boost above DC's 0 dB and above the gain at the design frequency,
    // peaking above the design frequency (the zero pair keeps rising while
    // the base turns down).
    EXPECT_GT(analog_peak.second, c.gain_db - 3.01 + 0.1);
    EXPECT_GT(analog_peak.first, c.f_design);
    EXPECT_LT(analog_peak.first, 2.0 * c.f_design);
  } else {
    EXPECT_NEAR(digital_peak.second, 0.0, 1e-5);  // no boost: flat from DC, then falling
  }
  Free_Rx_Ctle(&s);
}

INSTANTIATE_TEST_SUITE_P(Designs, CtleResponse,
                         ::testing::Values(CtleCase{7.5e9, 12.0}, CtleCase{5e9, 6.0}, CtleCase{20e9, 20.0},
                                           CtleCase{2.5e9, 0.0}),
                         [](const ::testing::TestParamInfo<CtleCase>& row) {
                           const auto& p = row.param;
                           return corvane::testing_util::Case_Name(
                               row.index,
                               corvane::testing_util::Numbers_Text({p.f_design, p.gain_db}) + "_Hz_dB");
                         });

// The automatic design frequency and the defaults reported by AMI_Init.
TEST(RxSettings, AutomaticCtleFrequencyIsHalfTheBitRate) {
  EXPECT_DOUBLE_EQ(Rx_Ctle_Freq(0.0, kBitTime), 5e9);
  EXPECT_DOUBLE_EQ(Rx_Ctle_Freq(3e9, kBitTime), 3e9);
  std::vector<double> impulse(256, 0.0);
  RxInstance rx("", impulse, kDt, kBitTime);
  ASSERT_EQ(rx.ok(), 1);
  EXPECT_NE(rx.params_out().find("(CTLE_FREQ 5e+09)(CTLE_GAIN_DB 12)"), std::string::npos) << rx.params_out();
}

// ---------------------------------------------------------------------------
// DFE taps.

// Main cursor 0.4 V, post-cursors 0.12, 0.06, -0.03, 0.02 V, staircase.
const std::vector<double> kCursors = {0.4, 0.12, 0.06, -0.03, 0.02};
// A CTLE that leaves the staircase's cursors in place at the middle of each
// unit interval: 0 dB of peaking, the base far above the bit rate.
const std::string kFlatCtle = "(corvane_ami_rx (CTLE_GAIN_DB 0) (CTLE_FREQ 40e9)";

struct TapCase {
  const char* label;
  std::string settings;
  std::vector<double> expected;  // the taps: -post-cursor, limited, on the grid
};

class StatisticalTaps : public ::testing::TestWithParam<TapCase> {};

// A smooth channel defined in continuous time, sampled at dt [1/s]: a
// Gaussian of unit area and width sigma [s] centred 3 T in per cursor,
// cursor m of area cursors[m] [V s] m T later, 16 T long in all.
std::vector<double> Gaussian_Impulse(const std::vector<double>& cursors, double sigma, double dt) {
  const auto rows = static_cast<std::size_t>(std::lround(16.0 * kBitTime / dt));
  std::vector<double> h(rows, 0.0);
  for (std::size_t k = 0; k < rows; ++k) {
    for (std::size_t m = 0; m < cursors.size(); ++m) {
      const double x = (static_cast<double>(k) * dt - (3.0 + static_cast<double>(m)) * kBitTime) / sigma;
      h[k] += cursors[m] * std::exp(-0.5 * x * x) / (sigma * std::sqrt(2.0 * kPi));
    }
  }
  return h;
}

// Pulse response of an impulse response [V/s]: the running sum over one bit.
std::vector<double> Pulse_Of(const std::vector<double>& impulse) {
  std::vector<double> pulse(impulse.size());
  double run = 0.0;
  for (std::size_t k = 0; k < impulse.size(); ++k) {
    run += impulse[k] - (k >= kSpb ? impulse[k - kSpb] : 0.0);
    pulse[k] = run * kDt;
  }
  return pulse;
}

// The taps the statistical flow reports are the post-cursors of the
// equalised pulse at its main cursor, negated, limited and on the resolution
// grid, exactly; those post-cursors are the staircase's own (the flat CTLE
// has settled by the main cursor's phase); and the returned impulse
// response's pulse has them cancelled at the main cursor, as far as the
// limits and the grid let the taps go.
TEST_P(StatisticalTaps, EqualTheChannelsPostCursors) {
  const TapCase& c = GetParam();
  const int rows = 40 * kSpb;
  // Steps of a third of a unit interval: nothing for the CTLE to ring on.
  std::vector<double> equalised = Staircase_Impulse(kCursors, kSpb, 3 * kSpb, rows, kDt, 10);
  RxInstance off(kFlatCtle + c.settings + " (DFE_MODE \"off\"))", equalised, kDt, kBitTime);
  const std::vector<double> p_off = Pulse_Of(equalised);
  const std::size_t main =
      static_cast<std::size_t>(std::max_element(p_off.begin(), p_off.end()) - p_off.begin());

  std::vector<double> impulse = Staircase_Impulse(kCursors, kSpb, 3 * kSpb, rows, kDt, 10);
  RxInstance rx(kFlatCtle + c.settings + ")", impulse, kDt, kBitTime);
  ASSERT_EQ(rx.ok(), 1) << rx.model()->message;
  const double res = rx.model()->root.params[RX_DFE_TAP_RES].value.real;
  const std::vector<double> taps = rx.Statistical_Taps(static_cast<int>(c.expected.size()));
  for (std::size_t k = 0; k < c.expected.size(); ++k) {
    const double cursor = p_off[main + (k + 1) * kSpb];
    EXPECT_NEAR(cursor, kCursors[k + 1], 2e-3) << c.label << " post-cursor " << k + 1;
    EXPECT_NEAR(taps[k],
                Quantise_Rx_Tap(-cursor, rx.model()->root.params[RX_DFE_TAP_MIN].value.real,
                                rx.model()->root.params[RX_DFE_TAP_MAX].value.real, res),
                1e-12)
        << c.label << " tap " << k + 1;
    EXPECT_NEAR(taps[k], c.expected[k], 2e-3 + 0.5 * res) << c.label << " tap " << k + 1;
  }

  const std::vector<double> pulse = Pulse_Of(impulse);
  ASSERT_EQ(static_cast<std::size_t>(std::max_element(pulse.begin(), pulse.end()) - pulse.begin()), main);
  for (std::size_t k = 1; k < kCursors.size(); ++k) {
    const double left = p_off[main + k * kSpb] + (k <= c.expected.size() ? taps[k - 1] : 0.0);
    EXPECT_NEAR(pulse[main + k * kSpb], left, 1e-12) << c.label << " post-cursor " << k;
    if (k <= c.expected.size() && std::fabs(c.expected[k - 1] + kCursors[k]) < 1e-9) {
      EXPECT_LE(std::fabs(pulse[main + k * kSpb]), 0.5 * res + 1e-12) << c.label << " post-cursor " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, StatisticalTaps,
    ::testing::Values(
        TapCase{"four taps", " (DFE_TAPS 4)", {-0.12, -0.06, 0.03, -0.02}},
        TapCase{"two taps", " (DFE_TAPS 2)", {-0.12, -0.06}},
        TapCase{
            "limits", " (DFE_TAPS 4) (DFE_TAP_MIN -0.05) (DFE_TAP_MAX 0.025)", {-0.05, -0.05, 0.025, -0.02}},
        TapCase{"coarse grid", " (DFE_TAPS 4) (DFE_TAP_RES 0.025)", {-0.125, -0.05, 0.025, -0.025}},
        TapCase{"fixed mode", " (DFE_TAPS 4) (DFE_MODE \"fixed\")", {-0.12, -0.06, 0.03, -0.02}}),
    [](const ::testing::TestParamInfo<TapCase>& param_info) {
      std::string name = param_info.param.label;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST(StatisticalTaps, OffLeavesTheCtleResponseAlone) {
  const int rows = 40 * kSpb;
  std::vector<double> with_off = Staircase_Impulse(kCursors, kSpb, 3 * kSpb, rows, kDt);
  std::vector<double> ctle_only = with_off;
  RxInstance off(kFlatCtle + " (DFE_MODE \"off\"))", with_off, kDt, kBitTime);
  RecursiveSection s;
  Build_Rx_Ctle(&s, 40e9, 0.0, kDt);
  Run_RecursiveSection_Block(ctle_only.data(), rows, &s, ctle_only.data());
  Free_Rx_Ctle(&s);
  EXPECT_EQ(std::memcmp(with_off.data(), ctle_only.data(), with_off.size() * sizeof(double)), 0);
  EXPECT_EQ(off.params_out().find("DFE_TAP1"), std::string::npos) << off.params_out();
}

// A response whose tallest sample (a narrow spike) is not where its pulse
// peaks (a broad bump later on): the DFE block would put its taps beside the
// spike, and the model says so.
TEST(StatisticalTaps, TapsThatWouldMissTheCursorsAreReported) {
  // The same samples at a whole ratio and at one that is not.
  for (const double ratio : {32.0, 25.6}) {
    const double dt = kBitTime / ratio;
    std::vector<double> impulse(1024, 0.0);
    impulse[10] = 1e10 * kDt / dt;  // 31 mV of area in one sample
    for (int k = 200; k < 320; ++k)
      impulse[static_cast<std::size_t>(k)] = 0.4 / (120 * dt);  // 0.4 V over 120
    RxInstance rx(kFlatCtle + ")", impulse, dt, kBitTime);
    ASSERT_EQ(rx.ok(), 1);
    ASSERT_NE(rx.model()->message, nullptr) << ratio;
    EXPECT_NE(std::string(rx.model()->message).find("the DFE's taps miss the post-cursors"),
              std::string::npos)
        << rx.model()->message;
    std::vector<double> smooth = Gaussian_Impulse(kCursors, kBitTime / 8.0, dt);
    RxInstance fine(kFlatCtle + ")", smooth, dt, kBitTime);
    EXPECT_EQ(fine.model()->message, nullptr) << fine.model()->message;
  }
}

// ---------------------------------------------------------------------------
// Timing at a ratio of samples per bit that is not whole.

// The pulse response of an impulse response h sampled at dt, at any time t
// [s]: p(t) = S(t) - S(t - T) with S the running integral of h, each
// sample's area spread evenly over its own interval (S reaches
// dt (h[0] + ... + h[k]) at (k + 1/2) dt, linear in between).
double Pulse_At(const std::vector<double>& h, double dt, double t) {
  const auto integral = [&](double x) {
    const double u = x / dt + 0.5;
    if (u <= 0.0) return 0.0;
    const auto k = static_cast<std::size_t>(u);
    double sum = 0.0;
    for (std::size_t j = 0; j < k && j < h.size(); ++j) sum += h[j];
    if (k < h.size()) sum += (u - static_cast<double>(k)) * h[k];
    return sum * dt;
  };
  return integral(t) - integral(t - kBitTime);
}

// What the statistical DFE did to a channel at one ratio, in continuous
// time: the times [s] where the DFE's share of the pulse response (the
// returned pulse less the CTLE-only one) steps from one tap to the next,
// each from the share's area over the unit interval around the step
// (a step from a to b at tau over t0 .. t1 has area a (tau - t0) + b (t1 -
// tau), whatever the step's shape if it is symmetric about tau); the
// returned pulse's largest value over the first 12 T and where it lies; and
// the taps.
struct DfeTiming {
  std::vector<double> steps;
  double main_time;
  std::vector<double> taps;
  std::vector<double> impulse;  // returned, DFE on
  double dt;
};

DfeTiming Measure_Dfe_Timing(const std::vector<double>& cursors, double ratio, int tap_count) {
  DfeTiming m;
  m.dt = kBitTime / ratio;
  const double sigma = kBitTime / 8.0;
  std::vector<double> off = Gaussian_Impulse(cursors, sigma, m.dt);
  m.impulse = off;
  const std::string taps = " (DFE_TAPS " + std::to_string(tap_count) + ")";
  RxInstance a(kFlatCtle + " (DFE_MODE \"off\"))", off, m.dt, kBitTime);
  RxInstance b(kFlatCtle + taps + " (DFE_MODE \"fixed\"))", m.impulse, m.dt, kBitTime);
  EXPECT_TRUE(a.ok() == 1 && b.ok() == 1);
  m.taps = b.Statistical_Taps(tap_count);
  const double step = kBitTime / 256.0;
  double peak = -1.0;
  for (double t = 0.0; t < 12.0 * kBitTime; t += step) {
    const double p = Pulse_At(m.impulse, m.dt, t);
    if (p > peak) {
      peak = p;
      m.main_time = t;
    }
  }
  // Where the pulse of the CTLE-only response peaks bounds the search: the
  // DFE's share is 0 before its first step, one bit after the impulse's peak.
  const auto share = [&](double t) { return Pulse_At(m.impulse, m.dt, t) - Pulse_At(off, m.dt, t); };
  double first = 0.0;
  for (double t = 0.0; t < 12.0 * kBitTime; t += step) {
    if (std::fabs(share(t)) > 0.5 * std::fabs(m.taps[0])) {
      first = t;
      break;
    }
  }
  for (int k = 0; k <= tap_count; ++k) {
    const double before = k == 0 ? 0.0 : m.taps[static_cast<std::size_t>(k - 1)];
    const double after = k == tap_count ? 0.0 : m.taps[static_cast<std::size_t>(k)];
    const double t0 = first + (k - 0.5) * kBitTime;
    const double t1 = t0 + kBitTime;
    double area = 0.0;
    for (double t = t0 + 0.5 * step; t < t1; t += step) area += share(t) * step;
    m.steps.push_back((area - after * t1 + before * t0) / (before - after));
  }
  return m;
}

struct RatioCase {
  const char* label;
  double ratio;           // bit_time / sample_interval, not whole
  double ctle_tolerance;  // of the pulse's peak: the bilinear transform's warping grows as fs falls
};

class FractionalRatio : public ::testing::TestWithParam<RatioCase> {};

// At a ratio that is not whole the CTLE's pulse response is the 32-sample
// one resampled; the DFE's steps lie exactly one bit time apart (not a whole
// number of samples) and where the 32-sample run puts them (within that
// run's own half sample); each post-cursor is cancelled at its own time,
// the returned pulse's main cursor + k T, to within the taps' grid.
TEST_P(FractionalRatio, ReturnedPulseFollowsTheBitTime) {
  const RatioCase c = GetParam();
  const double dt = kBitTime / c.ratio;
  // The CTLE at its defaults (12 dB at half the bit rate) on one Gaussian.
  std::vector<double> whole = Gaussian_Impulse({1.0}, 0.25 * kBitTime, kDt);
  std::vector<double> odd = Gaussian_Impulse({1.0}, 0.25 * kBitTime, dt);
  RxInstance a("(corvane_ami_rx (DFE_MODE \"off\"))", whole, kDt, kBitTime);
  RxInstance b("(corvane_ami_rx (DFE_MODE \"off\"))", odd, dt, kBitTime);
  ASSERT_TRUE(a.ok() == 1 && b.ok() == 1);
  double peak = 0.0;
  double worst = 0.0;
  for (double t = 0.0; t < 12.0 * kBitTime; t += kBitTime / 64.0) {
    const double p = Pulse_At(whole, kDt, t);
    peak = std::max(peak, p);
    worst = std::max(worst, std::fabs(Pulse_At(odd, dt, t) - p));
  }
  EXPECT_LE(worst, c.ctle_tolerance * peak) << c.label;

  // The DFE on a staircase of Gaussians (sigma T / 8) behind a flat CTLE.
  const DfeTiming ref = Measure_Dfe_Timing(kCursors, kSpb, 4);
  const DfeTiming m = Measure_Dfe_Timing(kCursors, c.ratio, 4);
  ASSERT_EQ(m.steps.size(), ref.steps.size());
  const double res = 0.001;  // DFE_TAP_RES's default
  for (std::size_t k = 0; k < m.steps.size(); ++k) {
    const double spacing = m.steps[k] - m.steps[0] - static_cast<double>(k) * kBitTime;
    EXPECT_LE(std::fabs(spacing), 1e-3 * kBitTime) << c.label << " step " << k;
    EXPECT_LE(std::fabs(m.steps[k] - ref.steps[k]), 0.5 * (kDt + dt)) << c.label << " step " << k;
  }
  for (std::size_t k = 0; k < m.taps.size(); ++k) {
    EXPECT_NEAR(m.taps[k], ref.taps[k], res + 1e-12) << c.label << " tap " << k + 1;
    const double residual = Pulse_At(m.impulse, m.dt, m.main_time + static_cast<double>(k + 1) * kBitTime);
    EXPECT_LE(std::fabs(residual), 0.5 * res) << c.label << " post-cursor " << k + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Ratios, FractionalRatio,
                         ::testing::Values(RatioCase{"r25_6", 25.6, 0.003},
                                           RatioCase{"r100_3", 100.0 / 3.0, 0.003},
                                           RatioCase{"r12_3", 12.3, 0.02}),
                         [](const ::testing::TestParamInfo<RatioCase>& param_info) {
                           return std::string(param_info.param.label);
                         });

// In the time domain the DFE starts from zero and its taps settle on the
// same post-cursors, at a whole ratio and at one that is not; then the
// equalised waveform at the recovered data instants (clock + T / 2) is the
// main cursor times the bit sent, +-0.2 V, less what the taps' grid and
// settling leave (under 4 taps x 4 mV x 0.5 V), with every bit right.
TEST(TimeDomainDfe, AdaptsToThePostCursors) {
  const std::vector<std::uint8_t> bits = Prbs15(40000);
  for (const double ratio : {32.0, 25.6}) {
    const double dt = kBitTime / ratio;
    const double delay = 7.0;
    std::vector<double> wave = Staircase_Wave(kCursors, bits, ratio, delay);
    std::vector<double> impulse(256, 0.0);  // nothing to learn from in the statistical flow
    RxInstance rx(kFlatCtle + " (DFE_TAPS 4))", impulse, dt, kBitTime);
    ASSERT_EQ(rx.ok(), 1);
    for (double t : rx.Applied_Taps()) EXPECT_EQ(t, 0.0);
    std::string out;
    std::vector<double> clocks;
    ASSERT_EQ(rx.Get_Wave(wave.data(), static_cast<long>(wave.size()), &clocks, &out), 1);
    const std::vector<double> taps = rx.Applied_Taps();
    for (std::size_t k = 0; k < taps.size(); ++k)
      EXPECT_NEAR(taps[k], -kCursors[k + 1], 0.004) << ratio << " tap " << k + 1 << " " << out;
    double eye = 1.0;
    long wrong = 0;
    for (std::size_t i = clocks.size() / 2; i < clocks.size(); ++i) {
      const double at = (clocks[i] + 0.5 * kBitTime) / dt;  // [samples]
      const auto sample = static_cast<std::size_t>(std::lround(at));
      const auto bit = static_cast<std::size_t>(std::floor((at - delay) / ratio));
      if (sample >= wave.size() || bit >= bits.size()) continue;
      const double y = wave[sample];
      if ((y > 0.0) != (bits[bit] != 0)) ++wrong;
      eye = std::min(eye, std::fabs(y));
    }
    EXPECT_EQ(wrong, 0) << ratio;
    EXPECT_GE(eye, 0.2 - 4 * 0.004 * 0.5) << ratio;
    EXPECT_LE(eye, 0.2) << ratio;
    // The Out parameters report the taps as applied.
    char expected[64];
    std::snprintf(expected, sizeof expected, "(DFE_TAP1 %g)", taps[0]);
    EXPECT_NE(out.find(expected), std::string::npos) << out;
  }
}

// ---------------------------------------------------------------------------
// Clock recovery.

struct LockCase {
  const char* label;
  double ratio;  // samples per bit the host uses (bit_time / sample_interval)
  double delay;  // [samples] of the staircase's transitions
};

class ClockLock : public ::testing::TestWithParam<LockCase> {};

// The staircase's transitions lie at delay + n ratio samples, so the eye's
// centre (with the CTLE's own delay, measured from its step response) is
// known. From a start half a unit interval away the recovered sampling
// instants reach the centre within 0.1 UI and stay within it for 10^6 bits.
TEST_P(ClockLock, LocksToTheEyeCentreAndStays) {
  const LockCase c = GetParam();
  const double dt = kBitTime / c.ratio;
  // The CTLE's delay: where its step response crosses one half [samples].
  RecursiveSection s;
  Build_Rx_Ctle(&s, 40e9, 0.0, dt);
  double ctle_delay = 0.0;
  double previous = 0.0;
  for (int i = 0; i < 200; ++i) {
    const double y = Run_RecursiveSection(&s, 1.0);
    if (y >= 0.5) {
      ctle_delay = (i - 1) + (0.5 - previous) / (y - previous);
      break;
    }
    previous = y;
  }
  Free_Rx_Ctle(&s);
  const double centre = c.delay + ctle_delay + 0.5 * c.ratio;  // [samples] of bit 0's eye centre

  const long total_bits = 1000000;
  std::vector<double> impulse(256, 0.0);
  RxInstance rx(kFlatCtle + ")", impulse, dt, kBitTime);
  ASSERT_EQ(rx.ok(), 1);
  const long chunk_bits = 50000;
  std::vector<std::uint8_t> all = Prbs15(total_bits + 8);
  long locked_at = -1;
  double worst = 0.0;
  long clock_count = 0;
  for (long first = 0; first < total_bits; first += chunk_bits) {
    // The stream in chunks: each generated from the bits around it.
    const long begin = static_cast<long>(std::ceil(static_cast<double>(first) * c.ratio));
    const long end = static_cast<long>(std::ceil(static_cast<double>(first + chunk_bits) * c.ratio));
    std::vector<double> wave(static_cast<std::size_t>(end - begin));
    for (long i = begin; i < end; ++i) {
      const long n = static_cast<long>(std::floor((static_cast<double>(i) - c.delay) / c.ratio));
      double sum = 0.0;
      for (std::size_t m = 0; m < kCursors.size(); ++m) {
        const long b = n - static_cast<long>(m);
        if (b >= 0) sum += kCursors[m] * (all[static_cast<std::size_t>(b)] ? 0.5 : -0.5);
      }
      wave[static_cast<std::size_t>(i - begin)] = sum;
    }
    std::vector<double> clocks;
    ASSERT_EQ(rx.Get_Wave(wave.data(), static_cast<long>(wave.size()), &clocks), 1);
    for (double t : clocks) {
      const double sampling = (t + 0.5 * kBitTime) / dt;                          // [samples]
      const double error = std::remainder(sampling - centre, c.ratio) / c.ratio;  // [UI]
      if (locked_at < 0 && std::fabs(error) <= 0.05) locked_at = clock_count;
      if (locked_at >= 0) worst = std::max(worst, std::fabs(error));
      ++clock_count;
    }
  }
  ASSERT_GE(locked_at, 0) << c.label;
  EXPECT_LT(locked_at, 2000) << c.label;
  EXPECT_LE(worst, 0.1) << c.label;
  // One clock per bit, give or take the start.
  EXPECT_NEAR(static_cast<double>(clock_count), static_cast<double>(total_bits), 2.0) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Channels, ClockLock,
                         ::testing::Values(LockCase{"whole", 32.0, 16.0}, LockCase{"offset_start", 32.0, 3.5},
                                           LockCase{"fractional", 100.0 / 3.0, 16.0},
                                           LockCase{"fractional_25_6", 25.6, 5.3}),
                         [](const ::testing::TestParamInfo<LockCase>& param_info) {
                           return std::string(param_info.param.label);
                         });

// ---------------------------------------------------------------------------
// Streaming contract.

// Any cutting of the waveform gives the same samples, clock times and Out
// parameters as one block.
TEST(RxGetWave, BlockSplitGivesTheSameSamplesClocksAndTaps) {
  const std::vector<std::uint8_t> bits = Prbs15(3000);
  const std::vector<double> source = Staircase_Wave(kCursors, bits, kSpb, 11.0);
  const auto run = [&](const std::vector<long>& cuts, std::vector<double>* clocks, std::string* out) {
    std::vector<double> impulse = Staircase_Impulse(kCursors, kSpb, 20, 1024, kDt);
    RxInstance rx("(corvane_ami_rx (DFE_MODE \"auto\"))", impulse, kDt, kBitTime);
    std::vector<double> wave = source;
    std::size_t at = 0;
    for (std::size_t i = 0; at < wave.size(); ++i) {
      const long n = cuts.empty() ? static_cast<long>(wave.size()) : cuts[i % cuts.size()];
      const long take = std::min(n, static_cast<long>(wave.size() - at));
      EXPECT_EQ(rx.Get_Wave(wave.data() + at, take, clocks, out), 1);
      at += static_cast<std::size_t>(take);
    }
    return wave;
  };
  std::vector<double> whole_clocks;
  std::string whole_out;
  const std::vector<double> whole = run({}, &whole_clocks, &whole_out);
  for (const std::vector<long>& cuts :
       std::vector<std::vector<long>>{{1}, {3}, {64}, {1024}, {517, 7, 1, 2000}}) {
    std::vector<double> clocks;
    std::string out;
    const std::vector<double> cut = run(cuts, &clocks, &out);
    EXPECT_EQ(std::memcmp(cut.data(), whole.data(), whole.size() * sizeof(double)), 0) << cuts[0];
    ASSERT_EQ(clocks.size(), whole_clocks.size()) << cuts[0];
    EXPECT_EQ(std::memcmp(clocks.data(), whole_clocks.data(), clocks.size() * sizeof(double)), 0) << cuts[0];
    EXPECT_EQ(out, whole_out) << cuts[0];
  }
}

// GetWave's Out string, formed in place with each number kept until its
// value moves, is after every call the parameter writer's text of the
// parameters it reports (CDR_PHASE and the applied taps), while the taps and
// the phase move from call to call and with no taps at all.
TEST(RxGetWave, OutStringIsTheWritersTextAfterEveryCall) {
  const std::vector<std::uint8_t> bits = Prbs15(1500);
  const std::vector<double> source = Staircase_Wave(kCursors, bits, kSpb, 7.0);
  for (const char* params :
       {"(corvane_ami_rx (DFE_MODE \"adapt\") (DFE_TAPS 12) (DFE_GAIN 0.05))",
        "(corvane_ami_rx (DFE_MODE \"fixed\") (DFE_TAPS 1))", "(corvane_ami_rx (DFE_MODE \"off\"))"}) {
    std::vector<double> impulse = Staircase_Impulse(kCursors, kSpb, 20, 1024, kDt);
    RxInstance rx(params, impulse, kDt, kBitTime);
    ASSERT_EQ(rx.ok(), 1) << params;
    std::vector<double> wave = source;
    std::vector<std::string> seen;
    for (std::size_t at = 0; at < wave.size(); at += 96) {
      const long take = std::min(96L, static_cast<long>(wave.size() - at));
      std::string out;
      ASSERT_EQ(rx.Get_Wave(wave.data() + at, take, nullptr, &out), 1);
      const RxModel* model = rx.model();
      const int taps = model->dfe_on != 0 ? model->dfe.num_taps : 0;
      char* expected =
          Write_AmiParamBranch(AmiParamBranch{kRxRootName, 1 + taps, model->root.params + RX_CDR_PHASE});
      ASSERT_NE(expected, nullptr);
      EXPECT_EQ(out, expected) << params << " at sample " << at;
      std::free(expected);
      if (seen.empty() || seen.back() != out) seen.push_back(out);
    }
    // The text did move: the cache is exercised, not a constant string.
    EXPECT_GT(seen.size(), 3u) << params;
  }
}

// Never more clock times than the block's bits rounded up (a host's buffer of
// one entry per bit plus one), nor more in all than whole bits so far; the
// list ended by -1 right after them, nothing written beyond; clock times rise
// by about one bit each.
TEST(RxGetWave, ClockTimesStayWithinTheBound) {
  const std::vector<std::uint8_t> bits = Prbs15(2000);
  std::vector<double> wave = Staircase_Wave(kCursors, bits, kSpb, 5.0);
  std::vector<double> impulse(256, 0.0);
  RxInstance rx("", impulse, kDt, kBitTime);
  double last = -1.0;
  long samples = 0;
  long reported = 0;
  for (long size : {1L, 31L, 32L, 33L, 100L, 1000L, 4096L}) {
    if (wave.size() < static_cast<std::size_t>(samples + size)) break;
    const long capacity = Rx_Clock_Capacity(rx.model(), size);
    EXPECT_EQ(capacity, static_cast<long>(std::ceil(static_cast<double>(size) / 32.0)));
    std::vector<double> times(static_cast<std::size_t>(capacity + 4), 7.0);
    char* out = nullptr;
    ASSERT_EQ(GetWave_RxModel(rx.model(), wave.data() + samples, size, times.data(), &out), 1);
    samples += size;
    long k = 0;
    while (times[static_cast<std::size_t>(k)] != -1.0) {
      ASSERT_LT(k, capacity);
      if (last >= 0.0) {
        EXPECT_NEAR(times[static_cast<std::size_t>(k)] - last, kBitTime, 0.3 * kBitTime);
      }
      last = times[static_cast<std::size_t>(k)];
      ++k;
    }
    reported += k;
    EXPECT_LE(reported, samples / 32);
    for (std::size_t j = static_cast<std::size_t>(k) + 1; j < times.size(); ++j) EXPECT_EQ(times[j], 7.0);
  }
}

// ---------------------------------------------------------------------------
// Every setting across the values a host can send.

// Each numeric setting at zero, subnormal, tiny, huge, negative and
// non-numeric values, at 2 and 32 samples per bit: AMI_Init accepts (the
// value refused or clamped), the returned impulse response and a GetWave's
// samples and Out values are finite, and a value outside the setting's range
// draws a warning naming it.
TEST(RxSettings, EverySettingAtEveryValueGivesFiniteOutputs) {
  const char* const names[] = {"CTLE_FREQ",   "CTLE_GAIN_DB", "DFE_TAPS", "DFE_TAP_MIN", "DFE_TAP_MAX",
                               "DFE_TAP_RES", "DFE_GAIN",     "CDR_STEP", "CDR_LIMIT"};
  struct Value {
    const char* text;
    bool outside_real;  // outside every real setting's range (so warned of)
    bool outside_int;   // read as an integer, outside every integer setting's range
  };
  // The reader takes "1e300" as the integer 1 (hosts write Integers so).
  const Value values[] = {{"0", false, false},      {"4.9e-324", false, false}, {"7e-320", false, false},
                          {"1e-300", false, false}, {"1e300", true, false},     {"-1e300", true, false},
                          {"-1", false, true},      {"nan", true, false},       {"99999", true, true},
                          {"-99999", true, true}};
  const auto is_integer = [](const std::string& n) { return n == "DFE_TAPS" || n == "CDR_LIMIT"; };
  const std::vector<std::uint8_t> bits = Prbs15(600);
  for (const int spb : {2, 32}) {
    const double dt = kBitTime / spb;
    const std::vector<double> source = Staircase_Wave(kCursors, bits, spb, 1.0);
    for (const char* name : names) {
      for (const Value& v : values) {
        const std::string params = std::string("(corvane_ami_rx (") + name + " " + v.text + "))";
        std::vector<double> impulse = Staircase_Impulse(kCursors, spb, 4, 40 * spb, dt);
        RxInstance rx(params, impulse, dt, kBitTime);
        ASSERT_EQ(rx.ok(), 1) << params;
        for (double h : impulse) ASSERT_TRUE(std::isfinite(h)) << params << " spb " << spb;
        std::vector<double> wave = source;
        std::string out;
        ASSERT_EQ(rx.Get_Wave(wave.data(), static_cast<long>(wave.size()), nullptr, &out), 1) << params;
        for (double y : wave) ASSERT_TRUE(std::isfinite(y)) << params << " spb " << spb;
        EXPECT_EQ(out.find("nan"), std::string::npos) << params << " " << out;
        EXPECT_EQ(out.find("inf"), std::string::npos) << params << " " << out;
        const std::string message = rx.model()->message != nullptr ? rx.model()->message : "";
        if (is_integer(name) ? v.outside_int : v.outside_real) {
          EXPECT_NE(message.find(name), std::string::npos) << params << ": " << message;
        }
      }
    }
  }
}

// The CTLE's design frequency is served from a thousandth of the sample rate
// to half of it: a value outside is brought to the nearer end with one
// warning, and the frequency in force is reported.
TEST(RxSettings, CtleFrequencyClampedToTheSampledBand) {
  const double fs = 1.0 / kDt;
  struct Case {
    const char* given;
    double used;
  };
  for (const Case& c : {Case{"1e-300", fs / 1000.0}, Case{"7e-320", fs / 1000.0}, Case{"1e6", fs / 1000.0},
                        Case{"1e13", fs / 2.0}, Case{"5e9", 5e9}, Case{"0", 5e9}}) {
    std::vector<double> impulse(256, 0.0);
    RxInstance rx(std::string("(corvane_ami_rx (CTLE_FREQ ") + c.given + "))", impulse, kDt, kBitTime);
    ASSERT_EQ(rx.ok(), 1) << c.given;
    EXPECT_DOUBLE_EQ(rx.model()->root.params[RX_CTLE_FREQ].value.real, c.used) << c.given;
    const std::string message = rx.model()->message != nullptr ? rx.model()->message : "";
    const bool clamped = c.used != 5e9;
    EXPECT_EQ(message.find("for CTLE_FREQ is out of range") != std::string::npos, clamped)
        << c.given << ": " << message;
  }
}

}  // namespace
}  // namespace corvane
