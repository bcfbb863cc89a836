// amisim with Touchstone channels, as a user runs it: the channel report,
// crosstalk, and bad channel files refused with exit status 2.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/channels/network.h"
#include "tests/host/amisim_process.h"
#include "tests/host/channels/touchstone_fixtures.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

using testing::Coupled_Pair;
using testing::FakeAmi;
using testing::FakeRxAmi;
using testing::Fixture;
using testing::Linear_Grid;
using testing::Rlgc;
using testing::TempFile;
using testing::TempPath;
using testing::Write_Touchstone;
using testing::WriteSpec;

using testing::Outcome;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Outcome RunAmisim(const std::string& args) {
  const std::string model = Fixture("fake_tx") + " " + TempFile("fake.ami", FakeAmi());
  return testing::Run_Amisim_Process("--bits 3000 -o " + TempPath("out") + " " + args + " " + model);
}

Network Pair(double length) {
  return Coupled_Pair(Linear_Grid(10e6, 20e6, 1000), Rlgc{6.0, 30.0, 380e-9, 2e-12, 110e-12, length},
                      Rlgc{6.0, 30.0, 320e-9, 4e-12, 150e-12, length});
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AmisimTouchstone, ReportsTheChannelAndTheCrosstalk) {
  const std::string thru = TempPath("thru.s4p");
  Write_Touchstone(thru, Reorder_Ports(Pair(0.2), {0, 2, 1, 3}), WriteSpec{});  // numbering B
  Network fext = Pair(0.2);
  for (Complex& v : fext.values) v *= 0.05;
  const std::string xt = TempPath("fext.s4p");
  Write_Touchstone(xt, Reorder_Ports(fext, {0, 2, 1, 3}), WriteSpec{});
  const Outcome o = RunAmisim("--channel " + thru + " --fext " + xt + " --aggressor-set GAIN=0.5");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Has(o.out, "ports in 1,2 out 3,4 (numbering B: lines 1-3, 2-4), detected")) << o.out;
  EXPECT_TRUE(Has(o.out, "ports in 1,2 out 3,4 (numbering B: lines 1-3, 2-4), the victim's numbering"))
      << o.out;
  for (const char* part : {"loss at Nyquist (5 GHz): ", "delay: ", "DC gain: ", "extrapolated",
                           "causality: ", "passivity: largest singular value of S ", ": passive",
                           "raised cosine", "FEXT 1 (", "peak-to-peak", "crosstalk.csv"}) {
    EXPECT_TRUE(Has(o.out, part)) << part << "\n" << o.out;
  }
  const std::string csv = Slurp(TempPath("out") + "/crosstalk.csv");
  EXPECT_EQ(csv.rfind("time_ps,aggressor1_mV\n", 0), 0u) << csv.substr(0, 80);
  // The aggressor's transmitter runs with its own setting: half the gain,
  // half the crosstalk.
  const Outcome full = RunAmisim("--channel " + thru + " --fext " + xt + " --no-time-domain");
  ASSERT_EQ(full.status, 0) << full.err;
  auto all = [](const std::string& out) {
    const std::size_t at = out.find("all aggressors");
    return at == std::string::npos ? -1.0
                                   : std::strtod(out.c_str() + out.find("peak-to-peak", at) + 12, nullptr);
  };
  EXPECT_GT(all(full.out), 0.0) << full.out;
  EXPECT_NEAR(all(o.out), 0.5 * all(full.out), 0.01) << o.out;
}

// The notes a user would want: data that stop below Nyquist or well below
// the band the sampling resolves (with how the rest is made), a strongly
// non-causal response, a channel shorter than its pulse's decay; and none
// for a channel without such faults.
TEST(AmisimTouchstone, NotesWhatTheChannelLeavesOut) {
  const std::string sparse =
      TempFile("sparse.s2p",
               "# GHz S RI R 50\n1 0.05 0 0.9 -0.3 0.9 -0.3 0.05 0\n3 0.1 0 0.5 -0.6 0.5 -0.6 0.1 0\n"
               "5 0.15 0 0.1 -0.6 0.1 -0.6 0.15 0\n");
  const std::string short_band =
      TempFile("short.s2p",
               "# GHz S RI R 50\n1 0.05 0 0.9 -0.3 0.9 -0.3 0.05 0\n2 0.1 0 0.7 -0.5 0.7 -0.5 0.1 0\n"
               "4 0.15 0 0.4 -0.6 0.4 -0.6 0.15 0\n");
  const std::string pair = TempPath("pair.s4p");
  Write_Touchstone(pair, Pair(0.1), WriteSpec{});
  const std::string causal = "strongly non-causal", nyquist = "below the Nyquist frequency 5 GHz",
                    band = "well below the 160 GHz the sampling resolves", tail = "still holds";
  struct Case {
    std::string args;
    std::vector<std::string> notes;  // of causal, nyquist, band, tail
  };
  for (const Case& c :
       {Case{"--channel " + sparse, {causal, band}}, Case{"--channel " + short_band, {causal, nyquist}},
        Case{"--channel " + pair, {band}}, Case{"--channel " + pair + " --samples-per-bit 8", {}},
        Case{"--channel-ui 8", {tail}}, Case{"", {}}}) {
    const Outcome o = RunAmisim(c.args + " --no-time-domain");
    ASSERT_EQ(o.status, 0) << c.args << ": " << o.err;
    for (const std::string& note : {causal, nyquist, band, tail}) {
      const bool wanted = std::find(c.notes.begin(), c.notes.end(), note) != c.notes.end();
      EXPECT_EQ(Has(o.out, note), wanted) << c.args << ": " << note << "\n" << o.out;
    }
    if (Has(o.out, nyquist) || Has(o.out, band)) {
      EXPECT_TRUE(Has(o.out, "the raised cosine over ") || Has(o.out, "(raised cosine over ")) << o.out;
    }
  }
}

// A transmitter's on-die network (Ts4file, beside its .ami) joins the
// Touchstone channel first in the cascade: the run is the one with that
// file given first on the command line, and says so.
TEST(AmisimTouchstone, TransmittersTs4fileJoinsTheCascade) {
  const std::string die = TempPath("die.s4p");
  Write_Touchstone(die, Pair(0.03), WriteSpec{});
  const std::string thru = TempPath("thru.s4p");
  Write_Touchstone(thru, Pair(0.2), WriteSpec{});
  std::string ami = FakeAmi();
  ami.insert(ami.find("(Ignore_Bits"), "(Ts4file (Usage Info) (Type Tstonefile) (Value \"" +
                                           die.substr(die.rfind('/') + 1) + "\"))\n    ");
  auto run = [](const std::string& args, const std::string& ami_text) {
    const std::string out = TempPath("stdout");
    const std::string cmd = std::string(AMISIM_EXE) + " --no-time-domain -o " + TempPath("out") + " " + args +
                            " " + Fixture("fake_tx") + " " + TempFile("ts4.ami", ami_text) + " >" + out +
                            " 2>/dev/null </dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return Slurp(out);
  };
  auto line = [](const std::string& out, const std::string& label) {
    const std::size_t at = out.find(label);
    return at == std::string::npos ? std::string("(none)") : out.substr(at, out.find('\n', at) - at);
  };
  const std::string with = run("--channel " + thru, ami);
  const std::string given = run("--channel " + die + " --channel " + thru, FakeAmi());
  EXPECT_TRUE(Has(with, "joins the channel before it (the transmitter's)")) << with;
  EXPECT_FALSE(Has(with, "not used: Ts4file")) << with;
  for (const char* label : {"main cursor [mV]", "eye height, statistical [mV]", "eye height at BER [mV]"})
    EXPECT_EQ(line(with, label), line(given, label)) << label;
  EXPECT_NE(line(with, "main cursor [mV]"), line(run("--channel " + thru, FakeAmi()), "main cursor [mV]"));
}

// A pad of series resistors r a leg (numbering B) on a few frequencies; r 0
// is an ideal thru.
Network Pad(double r) {
  Network n;
  n.ports = 4;
  n.frequencies = {0.0, 5e9, 20e9};
  n.values.assign(n.frequencies.size() * 16, Complex(0.0, 0.0));
  for (std::size_t k = 0; k < n.size(); ++k) {
    for (const auto& [a, b] : {std::pair{0, 2}, std::pair{1, 3}}) {
      n.at(k, a, a) = n.at(k, b, b) = r / (r + 100.0);
      n.at(k, a, b) = n.at(k, b, a) = 100.0 / (r + 100.0);
    }
  }
  return n;
}

// The models' on-die pads with their ends on each kind of channel (a
// lossless built-in line, an impulse file of a lone sample, an ideal thru
// file): the channel's DC gain is the resistive divider's closed form
// Tx_V 2 Rx_R / (Tx_R + pads + Rx_R), the ends at 50 ohm where a model
// declares none.
TEST(AmisimTouchstone, OnDieNetworksAndTheirEndsOnEveryChannel) {
  const std::string tx_pad = TempPath("txpad.s4p");
  Write_Touchstone(tx_pad, Pad(20.0), WriteSpec{});
  const std::string rx_pad = TempPath("rxpad.s4p");
  Write_Touchstone(rx_pad, Pad(30.0), WriteSpec{});
  const std::string thru = TempPath("thru.s4p");
  Write_Touchstone(thru, Pad(0.0), WriteSpec{});
  std::string impulse;
  for (int k = 0; k < 2048; ++k) impulse += k == 40 ? "3.2e11\n" : "0\n";  // 1 / dt at 3.125 ps
  const std::string impulse_file = TempFile("line.txt", impulse);
  auto with = [](const std::string& ami, const std::string& where, const std::string& params) {
    const std::size_t at = ami.find(where);
    return ami.substr(0, at) + params + ami.substr(at);
  };
  auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  const std::string tx_ami = with(FakeAmi(), "(Ignore_Bits",
                                  "(Ts4file (Usage Info) (Type Tstonefile) (Value \"" + name(tx_pad) +
                                      "\"))\n    (Tx_V (Usage Info) (Type Float) (Value 0.8))\n    "
                                      "(Tx_R (Usage Info) (Type Float) (Value 40))\n    ");
  const std::string rx_ami = with(FakeRxAmi(), "(GetWave_Exists",
                                  "(Ts4file (Usage Info) (Type Tstonefile) (Value \"" + name(rx_pad) +
                                      "\")) (Rx_R (Usage Info) (Type Float) (Value 100))\n    ");
  struct Case {
    const char* label;
    std::string channel;
    bool tx, rx;
    double dc;
  } const cases[] = {
      {"built-in line", "--loss-db 0", true, false, 0.8 * 2 * 50 / (40.0 + 20 + 50)},
      {"impulse file", "--impulse " + impulse_file, true, false, 0.8 * 2 * 50 / (40.0 + 20 + 50)},
      {"thru file", "--channel " + thru, true, true, 0.8 * 2 * 100 / (40.0 + 20 + 30 + 100)},
      {"receiver's only", "--channel " + thru, false, true, 2 * 100 / (50.0 + 30 + 100)},
  };
  for (const Case& c : cases) {
    const std::string out = TempPath("stdout");
    std::string cmd = std::string(AMISIM_EXE) + " --no-time-domain -o " + TempPath("out") + " " + c.channel;
    if (c.rx) cmd += " --rx " + Fixture("fake_rx") + " " + TempFile("rx.ami", rx_ami);
    const std::string tx_file = TempFile("tx.ami", c.tx ? tx_ami : FakeAmi());
    for (const std::string& part : {Fixture("fake_tx"), tx_file, ">" + out, std::string("2>&1 </dev/null")})
      cmd.append(" ").append(part);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << c.label << "\n" << Slurp(out);
    const std::string text = Slurp(out);
    const std::size_t at = text.find("DC gain: ");
    ASSERT_NE(at, std::string::npos) << c.label << "\n" << text;
    EXPECT_NEAR(std::strtod(text.c_str() + at + 9, nullptr), c.dc, 2e-6) << c.label << "\n" << text;
    EXPECT_EQ(Has(text, "joins the channel before it"), c.tx) << c.label;
    EXPECT_EQ(Has(text, "joins the channel after it (the receiver's); terminated in 100 ohm a leg (Rx_R)"),
              c.rx)
        << c.label;
    EXPECT_FALSE(Has(text, "Tx_V [")) << text;  // never listed as unused
    EXPECT_FALSE(Has(text, "Rx_R [")) << text;
  }
}

TEST(AmisimTouchstone, ThruPortsOverrideTheDetection) {
  const std::string thru = TempPath("thru.s4p");
  Write_Touchstone(thru, Pair(0.1), WriteSpec{});
  const Outcome o = RunAmisim("--channel " + thru + " --thru-ports 3,1,4,2 --no-time-domain");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Has(o.out, "ports in 3,1 out 4,2, given")) << o.out;
}

// One .s8p as both the through lane (ports 1-4) and a crosstalk path from
// the lane on ports 5-8: the aggressor pair (5, 7) reaches the victim's
// outputs (2, 4) at a tenth of the through response, 20 dB below it.
TEST(AmisimTouchstone, AggressorPortsNameTheLanesOfAnEightPort) {
  const Network pair = Pair(0.2);
  Network lanes;
  lanes.ports = 8;
  lanes.frequencies = pair.frequencies;
  lanes.values.assign(pair.size() * 64, 0.0);
  for (std::size_t k = 0; k < pair.size(); ++k) {
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        lanes.at(k, i, j) = pair.at(k, i, j);
        lanes.at(k, 4 + i, 4 + j) = pair.at(k, i, j);
      }
    }
    for (const auto& [out, in] : {std::pair{1, 4}, std::pair{3, 6}}) {  // 5 -> 2, 7 -> 4
      lanes.at(k, out, in) = lanes.at(k, in, out) = 0.1 * pair.at(k, 1, 0);
    }
  }
  const std::string path = TempPath("lanes.s8p");
  Write_Touchstone(path, lanes, WriteSpec{});
  const Outcome o = RunAmisim("--channel " + path + " --thru-ports 1,3,2,4 --fext " + path +
                              " --aggressor-ports 5,7,2,4 --no-time-domain");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Has(o.out, "ports in 1,3 out 2,4 (numbering A: lines 1-2, 3-4), given")) << o.out;
  EXPECT_TRUE(Has(o.out, "ports in 5,7 out 2,4, given")) << o.out;
  const std::size_t at = o.out.find("largest |Sdd21| ", o.out.find("FEXT 1"));
  ASSERT_NE(at, std::string::npos) << o.out;
  const double db = std::strtod(o.out.c_str() + at + 16, nullptr);
  // Sdd21 of the path: 1/2 (S25 - S27 - S45 + S47) = 1/2 (0.1 S21 + 0.1 S21) = 0.1 S21 of one line.
  double line = 0.0;
  for (std::size_t k = 0; k < pair.size(); ++k) line = std::max(line, std::abs(pair.at(k, 1, 0)));
  EXPECT_NEAR(db, 20.0 * std::log10(0.1 * line), 0.01) << o.out;
}

// A 2-port solver export without R whose comments refer its S to 75 ohm: a
// note says so and the loss is that of the network at 50 ohm (its closed
// form below); with
// --touchstone-option-line-only the data are taken at 50 ohm as written
// (|S21| = 0.5: 6.02 dB) and a note says the comments were set aside.
TEST(AmisimTouchstone, PortImpedanceCommentsAreUsedWithANote) {
  std::ostringstream text;
  text << "! exported without renormalising\n# GHz S MA\n";
  for (int k = 1; k <= 200; ++k) {
    const double f = 0.1 * k;
    text << f << " 0 0 0.5 " << -36.0 * f << " 0.5 " << -36.0 * f << " 0 0\n";
    text << "! Gamma ! 0 1 0 1\n! Port Impedance 75 0 75 0\n";
  }
  const std::string path = TempFile("solver.s2p", text.str());
  const Outcome used = RunAmisim("--channel " + path + " --no-time-domain");
  ASSERT_EQ(used.status, 0) << used.err;
  EXPECT_TRUE(
      Has(used.out, "note: " + path +
                        ": no R on the option line: S referred to the port impedances of its \"! Port "
                        "Impedance\" comments (line 5; one a frequency point; first 75+0j, 75+0j ohm)"))
      << used.out;
  // At 5 GHz S21 = S12 = -0.5 at 75 ohm; at 50 ohm (G = -0.2 at both ports)
  // S21' = 0.96 S21 / (1 - 0.04 S21^2) = -0.48 / 0.99: 6.29 dB.
  EXPECT_TRUE(Has(used.out, "loss at Nyquist (5 GHz): 6.29 dB\n")) << used.out;
  const Outcome aside = RunAmisim("--channel " + path + " --touchstone-option-line-only --no-time-domain");
  ASSERT_EQ(aside.status, 0) << aside.err;
  EXPECT_TRUE(Has(aside.out, "note: " + path + ": its \"! Port Impedance\" comments (line 5) are not used"))
      << aside.out;
  EXPECT_TRUE(Has(aside.out, "loss at Nyquist (5 GHz): 6.02 dB\n")) << aside.out;
}

// Data from 6 GHz: the loss at 5 GHz lies between the extrapolated DC point
// and the first point, and both the victim's and the aggressor's lines say so.
TEST(AmisimTouchstone, NyquistBelowTheDataIsLabelledSo) {
  const Network pair = Coupled_Pair(Linear_Grid(6e9, 20e6, 700), Rlgc{6.0, 30.0, 380e-9, 2e-12, 110e-12, 0.1},
                                    Rlgc{6.0, 30.0, 320e-9, 4e-12, 150e-12, 0.1});
  const std::string thru = TempPath("thru.s4p");
  Write_Touchstone(thru, pair, WriteSpec{});
  Network fext = pair;
  for (Complex& v : fext.values) v *= 0.05;
  const std::string xt = TempPath("fext.s4p");
  Write_Touchstone(xt, fext, WriteSpec{});
  const Outcome o = RunAmisim("--channel " + thru + " --fext " + xt + " --no-time-domain");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string label = " (below the data: between the extrapolated DC point and the first point, 6 GHz)";
  EXPECT_TRUE(Has(o.out, " dB" + label + "\n  delay: ")) << o.out;
  EXPECT_TRUE(Has(o.out, " dB" + label + ", DC gain ")) << o.out;
  EXPECT_FALSE(Has(o.out, "the last point's")) << o.out;
}

// Four points from 1 to 20 Hz: the run stops growing the response at once
// and says why, instead of doubling to the longest FFT.
TEST(AmisimTouchstone, ADegenerateFileWarnsAndStopsEarly) {
  const std::string path =
      TempFile("degenerate.s2p",
               "# Hz S RI R 50\n1 0.1 0 0.9 0 0.9 0 0.1 0\n5 0.1 0 0.9 -0.1 0.9 -0.1 0.1 0\n"
               "10 0.1 0 0.8 -0.2 0.8 -0.2 0.1 0\n20 0.1 0 0.7 -0.3 0.7 -0.3 0.1 0\n");
  const Outcome o = RunAmisim("--channel " + path + " --no-time-domain");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Has(o.out, "impulse response: 4096 samples (128 UI)")) << o.out;
  EXPECT_TRUE(Has(o.out, "warning: victim S21: the phase slope gives a delay of 0.00335556 s, beyond"))
      << o.out;
  EXPECT_TRUE(Has(o.out, "plus 1 / (taper width) 0.5 s")) << o.out;
  EXPECT_TRUE(Has(o.out, "made once at 4096 samples instead of growing")) << o.out;
  EXPECT_TRUE(Has(o.out, "(beyond the data: the last point's, 20 Hz)")) << o.out;
}

struct Refusal {
  const char* what;
  std::string args;
  std::string reason;
};

TEST(AmisimTouchstone, BadChannelFilesExitTwoWithOneLine) {
  const std::string bad = TempFile("bad.s4p", "# GHz S RI R 50\n1 0 0 1 0\n2 x\n");
  const std::string four = TempPath("four.s4p");
  Write_Touchstone(four, Pair(0.1), WriteSpec{});
  const std::string two = TempFile("two.s2p", "# GHz S RI\n1 0 0 1 0 1 0 0 0\n2 0 0 1 0 1 0 0 0\n");
  const std::string hg = TempFile("h.s2p", "# GHz H RI\n");
  const std::string b = TempPath("b.s4p");
  Write_Touchstone(b, Reorder_Ports(Pair(0.1), {0, 2, 1, 3}), WriteSpec{});
  Network lanes;
  lanes.ports = 8;
  lanes.frequencies = {1e9, 2e9};
  lanes.values.assign(2 * 64, 0.0);
  const std::string eight = TempPath("lanes.s8p");
  Write_Touchstone(eight, lanes, WriteSpec{});
  for (const Refusal& r :
       {Refusal{"not a number", "--channel " + bad, "amisim: " + bad + " line 3: \"x\" is not a number"},
        Refusal{"missing", "--channel " + TempPath("none.s4p"),
                TempPath("none.s4p") + ": cannot open the file"},
        Refusal{"port counts", "--channel " + four + " --channel " + two,
                two + ": 2 ports, but " + four + " has 4"},
        Refusal{"H parameters", "--channel " + hg, hg + " line 1: H parameters are not read"},
        Refusal{"port beyond the file", "--channel " + four + " --thru-ports 1,2,3,5",
                four + ": --thru-ports names port 5 of a 4-port file"},
        Refusal{"bad port list", "--channel " + four + " --thru-ports 1,2,3",
                "--thru-ports needs four different"},
        Refusal{"no channel", "--fext " + four, "--fext, --next and --thru-ports need a --channel file"},
        Refusal{"numberings differ", "--channel " + four + " --channel " + b + " --next " + four,
                four + ": the --channel files are numbered differently"},
        Refusal{"8-port aggressor", "--channel " + four + " --fext " + eight,
                eight + ": a 8-port aggressor file needs its ports: --aggressor-ports"},
        Refusal{"8-port aggressor port",
                "--channel " + four + " --fext " + eight + " --aggressor-ports 5,6,7,9",
                eight + ": --aggressor-ports names port 9 of a 8-port file"}}) {
    const Outcome o = RunAmisim(r.args);
    EXPECT_EQ(o.status, 2) << r.what << "\n" << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << r.what << "\n" << o.err;
    EXPECT_TRUE(Has(o.err, r.reason)) << r.what << "\n" << o.err;
  }
}

}  // namespace
}  // namespace corvane::amisim
