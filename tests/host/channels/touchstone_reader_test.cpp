#include "host/channels/touchstone_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>

#include "host/channels/mixed_mode.h"
#include "host/channels/touchstone_channel.h"
#include "tests/host/channels/touchstone_fixtures.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

using testing::Abcd;
using testing::Coupled_Pair;
using testing::Linear_Grid;
using testing::Rc_Abcd;
using testing::Rlgc;
using testing::S_From_Abcd;
using testing::TempPath;
using testing::Two_Port;
using testing::Write_Touchstone;
using testing::WriteSpec;

// A lossy, coupled differential pair: the odd mode carries the signal.
Network Pair(const std::vector<double>& f, double length = 0.1) {
  Rlgc even{6.0, 30.0, 380e-9, 2e-12, 110e-12, length};
  Rlgc odd{6.0, 30.0, 320e-9, 4e-12, 150e-12, length};
  return Coupled_Pair(f, even, odd);
}

double Max_Abs(const std::vector<double>& x) {
  double m = 0.0;
  for (const double v : x) m = std::max(m, std::fabs(v));
  return m;
}

ImpulseSpec Spec() {
  ImpulseSpec s;
  s.sample_interval = 100e-12 / 32;
  s.bit_time = 100e-12;
  return s;
}

struct Variant {
  const char* name;
  WriteSpec write;
  bool numbering_b;
};

class SameNetwork : public ::testing::TestWithParam<Variant> {};

// The same pair in every version, unit, format, layout and numbering gives
// the same impulse response.
TEST_P(SameNetwork, GivesTheSameImpulseResponse) {
  const std::vector<double> f = Linear_Grid(10e6, 10e6, 2000);
  const Network pair = Pair(f);
  const std::string ref_path = TempPath("ref.s4p");
  Write_Touchstone(ref_path, pair, WriteSpec{});
  TouchstoneChannelSpec spec;
  spec.impulse = Spec();
  spec.through_files = {ref_path};
  const TouchstoneChannel reference = Build_Touchstone_Channel(spec);
  ASSERT_EQ(reference.ports.front(), kNumberingA);

  const Variant& v = GetParam();
  const Network written = v.numbering_b ? Reorder_Ports(pair, {0, 2, 1, 3}) : pair;
  const std::string path =
      TempPath(std::string(v.name) + (v.write.version == 2 && v.numbering_b ? ".ts" : ".s4p"));
  Write_Touchstone(path, written, v.write);
  spec.through_files = {path};
  const TouchstoneChannel c = Build_Touchstone_Channel(spec);
  EXPECT_EQ(c.ports.front(), v.numbering_b ? kNumberingB : kNumberingA);
  ASSERT_EQ(c.victim.impulse.size(), reference.victim.impulse.size());
  const double scale = Max_Abs(reference.victim.impulse);
  for (std::size_t k = 0; k < c.victim.impulse.size(); ++k) {
    ASSERT_NEAR(c.victim.impulse[k], reference.victim.impulse[k], 1e-12 * scale) << v.name << " sample " << k;
  }
}

WriteSpec W(int version, const char* unit, const char* format, const char* matrix = "Full", int pairs = 4,
            bool extras = false, const char* eol = "\n") {
  WriteSpec w;
  w.eol = eol;
  w.version = version;
  w.unit = unit;
  w.format = format;
  w.matrix = matrix;
  w.pairs_per_line = pairs;
  w.extras = extras;
  return w;
}

INSTANTIATE_TEST_SUITE_P(
    Touchstone, SameNetwork,
    ::testing::Values(Variant{"v1_hz_ma", W(1, "Hz", "MA"), false},
                      Variant{"v1_khz_db", W(1, "kHz", "DB"), false},
                      Variant{"v1_mhz_ri_b", W(1, "MHz", "RI"), true},
                      Variant{"v1_ghz_db_b_extras", W(1, "GHz", "DB", "Full", 4, true), true},
                      Variant{"v2_full_one_line", W(2, "GHz", "RI", "Full", 0), false},
                      Variant{"v2_lower_ma_b", W(2, "MHz", "MA", "Lower", 4, true), true},
                      Variant{"v2_upper_db", W(2, "Hz", "DB", "Upper", 0, true), false},
                      Variant{"v2_full_khz_b", W(2, "kHz", "MA", "Full", 3), true},
                      // One line a point, a pair a line, and CRLF and CR line ends.
                      Variant{"v1_one_line_a_point", W(1, "GHz", "RI", "Full", 0), false},
                      Variant{"v1_a_pair_a_line_crlf", W(1, "MHz", "MA", "Full", 1, true, "\r\n"), true},
                      Variant{"v1_cr", W(1, "GHz", "DB", "Full", 4, true, "\r"), false},
                      Variant{"v2_lower_cr", W(2, "GHz", "RI", "Lower", 2, true, "\r"), true}),
    [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

// The reader's S and Sdd21 against the closed forms of the pair.
TEST(TouchstoneReader, ReadsThePairsClosedForm) {
  const std::vector<double> f = Linear_Grid(0.0, 50e6, 401);
  const Network pair = Pair(f);
  const std::string path = TempPath("pair.s4p");
  Write_Touchstone(path, pair, W(1, "GHz", "MA"));
  const TouchstoneFile file = Read_Touchstone(path);
  ASSERT_EQ(file.network.ports, 4);
  ASSERT_EQ(file.network.frequencies.size(), f.size());
  for (std::size_t k = 0; k < f.size(); ++k) {
    EXPECT_NEAR(file.network.frequencies[k], f[k], 1e-15 * f[k]);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) EXPECT_LT(std::abs(file.network.at(k, i, j) - pair.at(k, i, j)), 1e-14);
    }
  }
  const Rlgc odd{6.0, 30.0, 320e-9, 4e-12, 150e-12, 0.1};
  const std::vector<Complex> sdd21 = Sdd21(file.network, kNumberingA);
  for (std::size_t k = 0; k < f.size(); ++k) {
    const Complex expected = S_From_Abcd(testing::Line_Abcd(odd, f[k]), 50.0, 50.0)[2];
    EXPECT_LT(std::abs(sdd21[k] - expected), 1e-13) << f[k];
  }
}

struct Conversion {
  const char* name;
  int version;
  char parameter;
  double r;                       // option line R
  std::vector<double> reference;  // version 2 [Reference]
};

class ReaderConversion : public ::testing::TestWithParam<Conversion> {};

// Z and Y data, and S data referred to other references, come out as S at
// 50 ohm: the RC section's closed form.
TEST_P(ReaderConversion, GivesSAtFiftyOhm) {
  const Conversion& c = GetParam();
  const double r_series = 20.0;
  const double cap = 1e-12;
  const std::vector<double> f = Linear_Grid(100e6, 100e6, 100);
  const double r1 = c.reference.empty() ? c.r : c.reference[0];
  const double r2 = c.reference.empty() ? c.r : c.reference[1];
  const double norm = c.version == 1 ? c.r : 1.0;  // version 1 Z and Y are normalised to R
  const Network data = Two_Port(f, [&](double x) -> std::array<Complex, 4> {
    const Abcd m = Rc_Abcd(r_series, cap, x);
    const auto [a, b, cc, d] = m;
    const Complex det = a * d - b * cc;
    if (c.parameter == 'Z') return {a / cc / norm, det / cc / norm, 1.0 / cc / norm, d / cc / norm};
    if (c.parameter == 'Y') return {d / b * norm, -det / b * norm, -1.0 / b * norm, a / b * norm};
    return S_From_Abcd(m, r1, r2);
  });
  WriteSpec w = W(c.version, "MHz", "RI");
  w.parameter = c.parameter;
  w.r = c.r;
  w.reference = c.reference;
  const std::string path = TempPath(std::string(c.name) + ".s2p");
  Write_Touchstone(path, data, w);
  const TouchstoneFile file = Read_Touchstone(path);
  EXPECT_EQ(file.converted, c.parameter != 'S');
  EXPECT_EQ(file.renormalised, c.parameter == 'S');
  for (std::size_t k = 0; k < f.size(); ++k) {
    const auto s = S_From_Abcd(Rc_Abcd(r_series, cap, f[k]), 50.0, 50.0);
    EXPECT_LT(std::abs(file.network.at(k, 0, 0) - s[0]), 1e-12) << c.name << " " << f[k];
    EXPECT_LT(std::abs(file.network.at(k, 0, 1) - s[1]), 1e-12) << c.name << " " << f[k];
    EXPECT_LT(std::abs(file.network.at(k, 1, 0) - s[2]), 1e-12) << c.name << " " << f[k];
    EXPECT_LT(std::abs(file.network.at(k, 1, 1) - s[3]), 1e-12) << c.name << " " << f[k];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Touchstone, ReaderConversion,
    ::testing::Values(Conversion{"z_v1", 1, 'Z', 75.0, {}}, Conversion{"z_v2", 2, 'Z', 50.0, {}},
                      Conversion{"y_v1", 1, 'Y', 25.0, {}}, Conversion{"y_v2", 2, 'Y', 50.0, {}},
                      Conversion{"s_r75", 1, 'S', 75.0, {}},
                      Conversion{"s_ref_60_40", 2, 'S', 50.0, {60.0, 40.0}}),
    [](const ::testing::TestParamInfo<Conversion>& i) { return std::string(i.param.name); });

struct BadInput {
  const char* name;  // the file name (its extension matters)
  const char* text;
  const char* fault;  // the message after "<path>"
};

class ReaderRefusal : public ::testing::TestWithParam<BadInput> {};

TEST_P(ReaderRefusal, NamesTheFileTheLineAndTheFault) {
  const BadInput& b = GetParam();
  std::istringstream in(b.text);
  try {
    Read_Touchstone(in, b.name);
    FAIL() << b.name << " was read";
  } catch (const TouchstoneError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(std::string(b.name) + b.fault, 0), 0u) << e.what();
    EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Touchstone, ReaderRefusal,
    ::testing::Values(
        BadInput{"a.s2p", "hello world\n", " line 1: not a Touchstone file"},
        BadInput{"a.s2p", "", ": not a Touchstone file"},
        BadInput{"a.s2p", "[Frobnicate]\n", " line 1: not a Touchstone file"},
        BadInput{"a.txt", "# GHz S RI\n1 0 0 1 0 1 0 0 0\n", ": cannot tell the number of ports"},
        BadInput{"a.s2p", "[Version] 2.0\n# GHz S RI\n[Number of Ports] 4\n",
                 " line 3: [Number of Ports] 4 disagrees with the name's .s2p"},
        // The references were sized by the first count (found by fuzzing: a
        // read past them).
        BadInput{"a.txt",
                 "[Version] 2.0\n# GHz S RI\n[Number of Ports] 1\n[Reference] 50\n[Number of Ports] 2\n",
                 " line 5: [Number of Ports] given a second time"},
        BadInput{"a.s2p", "# GHz S RI\n1 0 0 1 0 1 0 0 0 0 0 0 0\n",
                 " line 2: 13 values on the line, more than the 9 of a frequency point of a 2-port file"},
        BadInput{"a.s1p", "# GHz S RI\n1 0 0\n2 0 0\n2 0 0\n",
                 " line 4: frequency 2e+09 Hz is not above the one before, 2e+09 Hz"},
        BadInput{"a.s1p", "# MHz S RI\n5 0 0\n4 0 0\n", " line 3: frequency 4000000 Hz is not above"},
        BadInput{
            "a.s2p", "# GHz S RI\n1 0 0 1 0 1 0 0 0\n2 0 0 1 0 1 0 0\n3 0 0 1 0 1 0 0 0\n",
            " line 3: 4 pairs continue the frequency point of line 2, which is complete with the 4 pairs of "
            "a 2-port point (or the data are not of the 2 ports that the name says)"},
        BadInput{"a.s2p", "# GHz S RI\n1 0 0 1 0 1 0 0 0\n2 0 0 1 0 1 0\n",
                 " line 3: the frequency point begun here holds 3 of its 4 pairs at the end of the data"},
        BadInput{"a.s2p", "# GHz S RI\n1 0 0 1 0 0 0 0 0\n0.9 0 0 0 0 0 0 0 0\n",
                 " line 3: frequency 900000000 Hz is not above the one before, 1e+09 Hz (or the data are not "
                 "of the 2 "
                 "ports that the name says)"},
        BadInput{
            "a.s4p",
            "# GHz S RI\n1 0 0 1 0 1 0 0 0\n2 0 0 1 0 1 0 0 0\n3 0 0 1 0 1 0 0 0\n4 0 0 1 0 1 0 0 0\n",
            " line 3: a new frequency point (9 values: a frequency and whole pairs) while the point begun on "
            "line 2 holds 4 of its 16 pairs (or the data are not of the 4 ports that the name says)"},
        BadInput{"a.s1p", "# GHz S RI\n1 nan 0\n", " line 2: \"nan\" is not a finite number"},
        BadInput{"a.s1p", "# GHz S RI\n1 0 -inf\n", " line 2: \"-inf\" is not a finite number"},
        BadInput{"a.s1p", "# GHz S RI\n1 0 1e999\n", " line 2: \"1e999\" is not a number"},
        BadInput{"a.s1p", "# GHz S RI\n1 0 0x1\n", " line 2: \"0x1\" is not a number"},
        BadInput{"a.s1p", "! header\n# THz S RI R 50\n", " line 2: unknown unit or field \"THz\""},
        BadInput{"a.s1p", "# GHz S QQ\n", " line 1: unknown unit or field \"QQ\""},
        BadInput{"a.s2p", "# GHz H MA\n", " line 1: H parameters are not read"},
        BadInput{"a.s1p", "# GHz S RI R -5\n", " line 1: the option line's R needs a resistance above 0 ohm"},
        BadInput{"a.s1p",
                 "[Version] 2.0\n# GHz S RI\n[Number of Ports] 1\n[Number of Frequencies] 3\n"
                 "[Network Data]\n1 0 0\n2 0 0\n[End]\n",
                 " line 8: [End] after 2 of the 3 frequency points of [Number of Frequencies] (line 4)"},
        BadInput{"a.s1p",
                 "[Version] 2.0\n# GHz S RI\n[Number of Ports] 1\n[Number of Frequencies] 3\n"
                 "[Network Data]\n1 0 0\n2 0 0\n",
                 " line 4: [Number of Frequencies] is 3 but the data hold 2 points"},
        BadInput{"a.s1p",
                 "[Version] 2.0\n# GHz S RI\n[Number of Ports] 1\n[Number of Frequencies] 1\n"
                 "[Network Data]\n1 0 0\n2 0 0\n",
                 " line 7: more frequency points than the 1 of [Number of Frequencies]"},
        BadInput{"a.ts",
                 "[Version] 2.0\n# GHz S RI\n[Number of Ports] 2\n[Number of Frequencies] 1\n"
                 "[Network Data]\n",
                 " line 5: a two-port file needs [Two-Port Data Order]"},
        BadInput{"a.ts", "[Version] 2.0\n# GHz S RI\n[Number of Ports] 2\n[Reference] 50\n[Network Data]\n",
                 " line 5: [Network Data] while the [Reference] of line 4 gives 1 of 2 port references"},
        BadInput{"a.ts", "[Version] 3.0\n", " line 1: unsupported [Version]"},
        BadInput{"a.ts", "[Version] 2.0\n[Number of Ports] 1\n[Mixed-Mode Order] D2,1 D1,1\n",
                 " line 3: [Mixed-Mode Order]: mixed-mode data are not read"},
        BadInput{"a.ts", "[Version] 2.0\n[Number of Ports] 1\n[Number of Frequencies] 1\n1 0 0\n",
                 " line 4: data before [Network Data]"},
        BadInput{"a.ts", "[Version] 2.0\n[Numbr of Ports] 1\n", " line 2: unknown keyword [numbr of ports]"},
        BadInput{"a.s1p", "[Version] 2.0\n# GHz S RI R 50\n[Number of Ports] 1\n[Number of Frequencies] 0\n",
                 " line 4: [Number of Frequencies] needs a whole number from 1"},
        BadInput{"a.s1p", "# GHz S RI\n", ": no network data"},
        // The option line is required, before the data.
        BadInput{"a.s4p", "! no option line\n1 0 0 1 0 1 0 0 0\n", " line 2: data before the option line"},
        BadInput{"a.s2p", "\n\n1 0 0 1 0 1 0 0 0\n# GHz S RI\n", " line 3: data before the option line"},
        BadInput{
            "a.s1p",
            "[Version] 2.0\n[Number of Ports] 1\n[Number of Frequencies] 1\n[Network Data]\n1 0 0\n[End]\n",
            " line 4: [Network Data] without an option line before it"},
        // Each option-line field at most once, both spellings named.
        BadInput{"a.s2p", "# GHz MHz S RI R 50\n",
                 " line 1: the option line gives the frequency unit twice: \"GHz\" and \"MHz\""},
        BadInput{"a.s2p", "# ghz S RI GHz\n",
                 " line 1: the option line gives the frequency unit twice: \"ghz\" and \"GHz\""},
        BadInput{"a.s2p", "# GHz S RI MA R 50\n",
                 " line 1: the option line gives the format twice: \"RI\" and \"MA\""},
        BadInput{"a.s2p", "# GHz S Z RI\n",
                 " line 1: the option line gives the parameter twice: \"S\" and \"Z\""},
        BadInput{"a.s2p", "# GHz S RI R 50 R 75\n",
                 " line 1: the option line gives the reference resistance twice: \"R 50\" and \"R 75\""},
        BadInput{"a.s4p", "# GHz S RI R 50 75\n1 0 0 1 0 1 0 0 0\n",
                 " line 1: the option line's R gives 2 resistances for a 4-port file"},
        BadInput{"a.s2p", "# GHz Z RI R 50 75\n1 0 0 1 0 1 0 0 0\n",
                 " line 1: an R for each port is read with S data only"},
        // Layouts that fit no reading, named at their first line.
        BadInput{
            "a.s4p", "# GHz S RI\n1 0 0\n2 0 0\n3 0 0\n",
            " line 3: a new frequency point (3 values: a frequency and whole pairs) while the point begun on "
            "line 2 holds 1 of its 16 pairs"},
        BadInput{"a.s4p",
                 "# GHz S RI\n1 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0\n",
                 " line 5: 5 pairs take the frequency point begun on line 2 to 17 pairs, past its 16"},
        BadInput{"a.s1p", "# GHz S RI\n1 0 0 1\n",
                 " line 2: 4 values, but a frequency point starts with its frequency and whole pairs"},
        BadInput{
            "a.s1p",
            "[Version] 2.0\n# GHz S RI\n[Number of Ports] 1\n[Number of Frequencies] 1\n[Network Data]\n1\n"
            "[End]\n",
            " line 7: [End] while the frequency point begun on line 6 holds 0 of its 1 pairs"},
        // A value past the ports' references.
        BadInput{"a.s4p", "[Version] 2.0\n# GHz S RI\n[Number of Ports] 4\n[Reference] 50 50\n 50 50\n50\n",
                 " line 6: more [Reference] values than the 4 ports (the [Reference] of line 4 is complete)"},
        // 10^(1e22 / 20) is no number (found by fuzzing).
        BadInput{"a.s1p", "# GHz S DB\n1 0 0\n2 1e22 0\n", " line 3: the magnitude 1e+22 dB is out of range"},
        // CR-only line ends count lines as well.
        BadInput{"a.s1p", "! one\r# GHz S RI\r1 0 0\r1 0 0\r", " line 4: frequency 1e+09 Hz is not above"},
        // Port impedance comments that cannot be used as they stand.
        BadInput{"a.s2p", "# GHz S MA\n1 1 0 0 0 0 0 1 0\n! Port Impedance 50 0 50\n2 1 0 0 0 0 0 1 0\n",
                 " line 4: the port impedance comment of line 3 gives 3 of the 4 values"},
        BadInput{"a.s2p", "# GHz S MA\n1 1 0 0 0 0 0 1 0\n! Port Impedance 50 0 60 0\n2 1 0 0 0 0 0 1 0\n",
                 " line 4: the frequency point has no port impedance comment after it, as the others do (the "
                 "first on line 3)"},
        BadInput{"a.s2p",
                 "# GHz S MA\n1 1 0 0 0 0 0 1 0\n! Port Impedance 50 0 60 0\n! Port Impedance 50 0 60 0\n",
                 " line 4: a second port impedance comment for the frequency point of line 2"},
        BadInput{"a.s2p", "# GHz S MA\n1 1 0 0 0 0 0 1 0\n! Port Impedance -5 0 60 0\n",
                 " line 3: a port impedance of real part -5 ohm"},
        BadInput{"a.s2p", "# GHz S MA\n1 1 0 0 0 0 0 1 0\n! Port Impedance 50 x 60 0\n",
                 " line 3: the port impedance comment holds \"x\", not a number"}),
    [](const ::testing::TestParamInfo<BadInput>& i) { return "case" + std::to_string(i.index); });

// S of a two-port of impedance matrix z (Z11 Z12 Z21 Z22) referred to the
// complex references z1, z2 with the waves a = (V + Z0 I) / (2 sqrt(Z0)),
// b = (V - Z0 I) / (2 sqrt(Z0)): S = Q^-1 (Z - Z0)(Z + Z0)^-1 Q, Q = diag(sqrt(Z0)).
std::array<Complex, 4> S_At_References(const std::array<Complex, 4>& z, Complex z1, Complex z2) {
  const Complex a = z[0] - z1;
  const Complex d = z[3] - z2;
  const Complex e = z[0] + z1;
  const Complex h = z[3] + z2;
  const Complex det = e * h - z[1] * z[2];
  const Complex m11 = (a * h - z[1] * z[2]) / det;
  const Complex m12 = (-a * z[1] + z[1] * e) / det;
  const Complex m21 = (z[2] * h - d * z[2]) / det;
  const Complex m22 = (-z[2] * z[1] + d * e) / det;
  const Complex q1 = std::sqrt(z1);
  const Complex q2 = std::sqrt(z2);
  return {m11, m12 * q2 / q1, m21 * q1 / q2, m22};  // S11 S12 S21 S22
}

struct PortImpedanceCase {
  const char* name;
  const char* option_line;
  bool per_point;    // a comment after each point (else one before the data)
  bool old_style;    // "Impedance<re1>" and a continuation line
  bool complex_z;    // complex impedances (else real)
  bool option_only;  // read with the option line alone
  const char* eol;
  bool used;  // the data are referred to the comments
};

class PortImpedanceComments : public ::testing::TestWithParam<PortImpedanceCase> {};

// An RC section's S referred to the ports' impedances, written as a field
// solver exports it without renormalising: read back as S at 50 ohm (its
// closed form) when the comments are used, as written when they are not.
TEST_P(PortImpedanceComments, ReferTheDataToTheirImpedances) {
  const PortImpedanceCase& c = GetParam();
  const std::vector<double> f = Linear_Grid(100e6, 200e6, 50);
  auto z_of = [&](double x) -> std::pair<Complex, Complex> {
    const double s = c.per_point ? x / 10e9 : 0.5;
    return c.complex_z ? std::pair{Complex(40.0 + 30.0 * s, 10.0 * s), Complex(75.0, -5.0 - 20.0 * s)}
                       : std::pair{Complex(60.0 + 100.0 * s, 0.0), Complex(35.0, 0.0)};
  };
  std::vector<std::array<Complex, 4>> written;
  std::ostringstream text;
  const std::string eol = c.eol;
  auto impedance = [&](std::pair<Complex, Complex> z) {
    char t[200];
    if (c.old_style) {
      std::snprintf(t, sizeof t, "! Port Impedance%.17g %.17g%s!       %.17g %.17g%s", z.first.real(),
                    z.first.imag(), c.eol, z.second.real(), z.second.imag(), c.eol);
    } else {
      std::snprintf(t, sizeof t, "! Port Impedance %.17g %.17g %.17g %.17g%s", z.first.real(), z.first.imag(),
                    z.second.real(), z.second.imag(), c.eol);
    }
    return std::string(t);
  };
  text << "! exported by a field solver" << eol << c.option_line << eol;
  if (!c.per_point) text << impedance(z_of(0.0));
  for (const double x : f) {
    const auto [a, b, cc, d] = Rc_Abcd(20.0, 1e-12, x);
    const Complex det = a * d - b * cc;
    const auto [z1, z2] = z_of(x);
    const std::array<Complex, 4> s = S_At_References({a / cc, det / cc, 1.0 / cc, d / cc}, z1, z2);
    written.push_back(s);
    char t[400];
    std::snprintf(t, sizeof t, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g%s", x / 1e9,
                  s[0].real(), s[0].imag(), s[2].real(), s[2].imag(), s[1].real(), s[1].imag(), s[3].real(),
                  s[3].imag(), c.eol);
    text << t << "! Gamma ! 1.5 20.25" << eol << "!       2.5 30.5" << eol;
    if (c.per_point) text << impedance({z1, z2});
  }
  std::istringstream in(text.str());
  TouchstoneReadOptions options;
  options.option_line_only = c.option_only;
  const TouchstoneFile file = Read_Touchstone(in, std::string(c.name) + ".s2p", options);
  EXPECT_EQ(file.port_impedance.count, c.per_point ? static_cast<long>(f.size()) : 1L);
  EXPECT_EQ(file.port_impedance.first_line, c.per_point ? 6L : 3L);  // after the first point and its Gamma
  EXPECT_EQ(file.port_impedance.used, c.used);
  if (c.used) {
    EXPECT_EQ(file.port_impedance.per_frequency, c.per_point);
    ASSERT_EQ(file.port_impedance.first.size(), 2u);
    EXPECT_EQ(file.port_impedance.first[0], z_of(c.per_point ? f[0] : 0.0).first);
    EXPECT_EQ(file.renormalised, true);
  }
  ASSERT_EQ(file.network.size(), f.size());
  for (std::size_t k = 0; k < f.size(); ++k) {
    const std::array<Complex, 4> s =
        c.used ? S_From_Abcd(Rc_Abcd(20.0, 1e-12, f[k]), 50.0, 50.0) : written[k];
    EXPECT_LT(std::abs(file.network.at(k, 0, 0) - s[0]), 1e-12) << c.name << " " << f[k];
    EXPECT_LT(std::abs(file.network.at(k, 0, 1) - s[1]), 1e-12) << c.name << " " << f[k];
    EXPECT_LT(std::abs(file.network.at(k, 1, 0) - s[2]), 1e-12) << c.name << " " << f[k];
    EXPECT_LT(std::abs(file.network.at(k, 1, 1) - s[3]), 1e-12) << c.name << " " << f[k];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Touchstone, PortImpedanceComments,
    ::testing::Values(
        PortImpedanceCase{"per_point", "# GHZ S RI", true, false, true, false, "\n", true},
        PortImpedanceCase{"per_point_old_style_crlf", "# GHZ S RI", true, true, true, false, "\r\n", true},
        PortImpedanceCase{"one_for_all_cr", "# ghz s ri", false, false, true, false, "\r", true},
        PortImpedanceCase{"real_impedances", "# GHZ S RI", true, true, false, false, "\n", true},
        PortImpedanceCase{"option_line_only", "# GHZ S RI", true, false, true, true, "\n", false},
        PortImpedanceCase{"r_on_the_option_line", "# GHZ S RI R 50", true, false, true, false, "\n", false}),
    [](const ::testing::TestParamInfo<PortImpedanceCase>& i) { return std::string(i.param.name); });

// The version 1 noise block of a two-port, comments, an information block
// and [Noise Data] are skipped; [Reference] may span lines.
TEST(TouchstoneReader, SkipsNoiseInformationAndComments) {
  std::istringstream v1(
      "! c\n#  ghz  s  ri  r  50 ! trailing\n1 0.1 0 0.9 0 0.9 0 0.1 0\n"
      "\t2 0.2 0 0.8 0 0.8 0 0.2 0\n! noise\n1 1.5 0.5 30 0.2\n2 1.6 0.5 30 0.2\n");
  const TouchstoneFile a = Read_Touchstone(v1, "x.S2P");
  ASSERT_EQ(a.network.size(), 2u);
  EXPECT_EQ(a.network.at(1, 1, 0), Complex(0.8, 0.0));
  std::istringstream v2(
      "[Version] 2.1\n# MHz S MA R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
      "[Number of Frequencies] 1\n[Number of Noise Frequencies] 1\n[Reference] 50\n 50\n"
      "[Begin Information]\nanything at all 1 2 3\n[End Information]\n[Network Data]\n"
      "100 0.1 0 0.7 0\n  0.9 0 0.2 0\n[Noise Data]\n100 1 0.5 30 0.2\n[End]\ntrailing text\n");
  const TouchstoneFile b = Read_Touchstone(v2, "y.ts");
  ASSERT_EQ(b.network.size(), 1u);
  EXPECT_EQ(b.network.frequencies[0], 100e6);
  EXPECT_EQ(b.network.at(0, 0, 1), Complex(0.7, 0.0));  // 12_21: S12 before S21
  EXPECT_EQ(b.network.at(0, 1, 0), Complex(0.9, 0.0));
}

TEST(TouchstoneReader, PortsFromName) {
  EXPECT_EQ(Ports_From_Name("a/b.s4p"), 4);
  EXPECT_EQ(Ports_From_Name("B.S12P"), 12);
  EXPECT_EQ(Ports_From_Name("x.s2p.bak"), 0);
  EXPECT_EQ(Ports_From_Name("dir.s4p/file"), 0);
  EXPECT_EQ(Ports_From_Name("x.ts"), 0);
}

}  // namespace
}  // namespace corvane::amisim
