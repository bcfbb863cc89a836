// The receiver's side of amisim: the BER interval and the latency search
// against closed forms, the receiver flow on the built receiver model with a
// clean channel and known bit errors, and the whole link on the built-in
// 20 dB line.
#include "host/analysis/receiver_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/link/link_run.h"
#include "host/models/ami_definition.h"
#include "host/stimulus/prbs.h"
#include "tests/host/fake_model.h"

namespace corvane::amisim {
namespace {

const std::string kBuild = CORVANE_BINARY_DIR;

TEST(BerInterval, ClopperPearsonClosedForms) {
  double lo = 0.0;
  double hi = 0.0;
  // No error in n: [0, 1 - (alpha/2)^(1/n)]; all wrong: [(alpha/2)^(1/n), 1].
  Ber_Interval(0, 1000000, 0.95, &lo, &hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_NEAR(hi, 1.0 - std::pow(0.025, 1e-6), 1e-12);
  Ber_Interval(50, 50, 0.95, &lo, &hi);
  EXPECT_NEAR(lo, std::pow(0.025, 1.0 / 50.0), 1e-9);
  EXPECT_EQ(hi, 1.0);
  // One error in n: the upper end solves (1 - p)^n + n p (1 - p)^(n - 1) = alpha / 2.
  Ber_Interval(1, 200, 0.95, &lo, &hi);
  EXPECT_NEAR(std::pow(1.0 - hi, 200) + 200.0 * hi * std::pow(1.0 - hi, 199), 0.025, 1e-9);
  EXPECT_NEAR(std::pow(1.0 - lo, 200), 0.975, 1e-9);  // lower end: P(X >= 1) = alpha / 2
  Ber_Interval(0, 0, 0.95, &lo, &hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 1.0);
}

TEST(FindLatency, FindsTheShiftOfTheBitsDespiteErrors) {
  Prbs prbs(15);
  std::vector<std::uint8_t> bits(5000);
  for (auto& b : bits) b = static_cast<std::uint8_t>(prbs.Next());
  std::vector<std::uint8_t> decisions(bits.size());
  for (std::size_t m = 0; m < decisions.size(); ++m) decisions[m] = m >= 13 ? bits[m - 13] : 0;
  for (std::size_t m = 100; m < decisions.size(); m += 37) decisions[m] ^= 1;  // some errors
  EXPECT_EQ(Find_Latency(decisions, 200, 2048, bits, 100), 13);
  EXPECT_NE(Find_Latency(decisions, 200, 2048, bits, 10), 13);  // beyond the lags searched
  // Inverted decisions follow no lag.
  for (auto& d : decisions) d ^= 1;
  EXPECT_EQ(Find_Latency(decisions, 200, 2048, bits, 100), -1);
}

// The built receiver after a clean channel (a pure delay): every decision
// right except five bits sent inverted on purpose, found at the latency the
// delay gives; one clock per bit; the clock locked early; the Out parameters
// recorded after every block.
TEST(ReceiverFlow, CountsExactlyTheInjectedErrors) {
  const std::string ami_text = [] {
    std::ifstream in(kBuild + "/corvane_ami_rx.ami");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  const AmiDefinition def = Parse_AmiDefinition(ami_text);
  AmiLibrary lib(CORVANE_RX_SO, true);
  const int spb = 32;
  const double bit_time = 100e-12;
  const double dt = bit_time / spb;
  const int delay_bits = 3;
  std::vector<double> impulse(256, 0.0);
  impulse[static_cast<std::size_t>(delay_bits * spb)] = 1.0 / dt;
  ReceiverFlow flow(lib, def, Build_Parameters_In(def, {}), impulse, bit_time, spb);
  EXPECT_NE(flow.statistical().params_out.find("(DFE_TAP1 "), std::string::npos)
      << flow.statistical().params_out;

  Prbs prbs(15);
  const long nbits = 12000;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(nbits));
  for (auto& b : bits) b = static_cast<std::uint8_t>(prbs.Next());
  ReceiverSpec spec;
  spec.start_time = 6000 * bit_time;
  spec.max_latency = 64;
  spec.v_max = 1.0;
  flow.Start(spec, bits);
  const std::vector<long> flipped = {7000, 7001, 8000, 9999, 11000};
  std::vector<double> wave(static_cast<std::size_t>(nbits * spb), 0.0);
  for (long n = 0; n < nbits; ++n) {
    std::uint8_t b = bits[static_cast<std::size_t>(n)];
    for (long f : flipped) b = static_cast<std::uint8_t>(b ^ (n == f ? 1 : 0));
    for (int j = 0; j < spb; ++j) {
      const long i = (n + delay_bits) * spb + j;
      if (i < static_cast<long>(wave.size())) wave[static_cast<std::size_t>(i)] = b ? 0.25 : -0.25;
    }
  }
  for (std::size_t at = 0; at < wave.size(); at += 777)
    flow.Push(wave.data() + at, std::min<std::size_t>(777, wave.size() - at));
  const ReceiverTimeDomain td = flow.Finish();
  // The channel's three bits, and one more when the clock recovery, pulling
  // its first clock earlier while it locks, gave one clock before bit 0.
  EXPECT_GE(td.latency, delay_bits);
  EXPECT_LE(td.latency, delay_bits + 1);
  EXPECT_EQ(td.errors, static_cast<long>(flipped.size()));
  EXPECT_GT(td.compared, 5000);
  EXPECT_DOUBLE_EQ(td.ber, static_cast<double>(td.errors) / static_cast<double>(td.compared));
  EXPECT_LT(td.ber_low, td.ber);
  EXPECT_GT(td.ber_high, td.ber);
  EXPECT_NEAR(static_cast<double>(td.clocks), static_cast<double>(nbits), 2.0);
  EXPECT_GE(td.lock_clock, 0);
  EXPECT_LT(td.lock_clock, 1000);
  EXPECT_LT(td.jitter_rms, 0.05);
  // The eye sorts the waveform by the bits sent: the five flipped bits lie on
  // the wrong rails and close it.
  EXPECT_LT(td.eye_height, -0.2);
  ASSERT_FALSE(td.out_names.empty());
  EXPECT_EQ(td.out_names[0], "CDR_PHASE");
  EXPECT_EQ(td.out_names.size(), 9u);  // and the eight taps
  EXPECT_NEAR(static_cast<double>(td.out_samples.size()), static_cast<double>(wave.size()) / 1024.0, 1.0);
}

TEST(UsableClockTimes, KeepsTheEntriesBeforeTheFirstFault) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> clocks;
    std::size_t max_entries;
    double previous;
    std::size_t keep;
    const char* fault;  // in the reason; "" when all are kept
  };
  // Times seen: 0 to 10 s.
  const Case cases[] = {
      {{1, 2, 3}, 4, -kInf, 3, ""},
      {{}, 4, -kInf, 0, ""},
      {{1, 2, 3, 4, 5}, 4, -kInf, 4, "entry 4: more than 4 clock times"},
      {{1, 3, 2, 4}, 8, -kInf, 2, "entry 2: 2 s is not after the clock before it (3 s)"},
      {{1, 1}, 8, -kInf, 1, "entry 1: 1 s is not after"},
      {{4, 5}, 8, 4.0, 0, "entry 0: 4 s is not after the clock before it (4 s)"},
      {{1, 11}, 8, -kInf, 1, "entry 1: 11 s lies outside the samples seen (-0.5 to 10 s)"},
      {{-0.7}, 8, -kInf, 0, "outside"},
      {{1, std::nan("")}, 8, -kInf, 1, "entry 1: nan is not a time"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(Usable_Clock_Times(c.clocks, c.max_entries, c.previous, -0.5, 10.0, &why), c.keep) << c.fault;
    if (*c.fault == '\0') {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.fault), std::string::npos) << why;
    }
  }
}

// Receivers that write their clock times in the ways found in the field,
// after a channel of three bits' delay with a raised-cosine impulse of one
// bit (its pulse peaks 3.5 bits in and has no ISI there): with and without
// the -1 the same clocks and no error; a backwards entry ends the model's
// clock with a warning, the bits before it counted; no clocks at all are
// sampled by the host's clock at the pulse's peak (half a bit in, within a
// sample), still without error.
TEST(ReceiverFlow, ClockTimesOfForeignReceivers) {
  const int spb = 32;
  const double bit_time = 100e-12;
  const double dt = bit_time / spb;
  const int delay_bits = 3;
  std::vector<double> impulse(256, 0.0);
  for (int j = 0; j < spb; ++j) {
    // 1 - cos over one bit centred on the delay, of unit area.
    impulse[static_cast<std::size_t>(delay_bits * spb - spb / 2 + j)] =
        (1.0 - std::cos(2.0 * M_PI * (j + 0.5) / spb)) / (spb * dt);
  }
  Prbs prbs(15);
  const long nbits = 6000;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(nbits));
  for (auto& b : bits) b = static_cast<std::uint8_t>(prbs.Next());
  std::vector<double> wave(static_cast<std::size_t>(nbits * spb), 0.0);
  for (std::size_t i = 0; i < wave.size(); ++i) {
    for (std::size_t k = 0; k < impulse.size() && k <= i; ++k)
      wave[i] += (bits[(i - k) / spb] ? 0.25 : -0.25) * impulse[k] * dt;
  }
  struct Case {
    const char* fixture;
    bool host_clock;
    const char* warning;  // in the warning; "" for none
    bool get_wave = true;
  };
  // The last: a model without AMI_GetWave (a gain of 1.5 in AMI_Init): the
  // bits through its returned pulse, on the host's clock, 1.5 times as open.
  const Case cases[] = {
      {"fake_rx", false, ""},
      {"fake_rx_no_terminator", false, ""},
      {"fake_rx_backwards", false, "AMI_GetWave call 101 (1024 samples), entry 2: "},
      {"fake_rx_no_clocks", true, ""},
      {"fake_tx", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const AmiDefinition def =
        Parse_AmiDefinition(c.get_wave ? testing::FakeRxAmi() : testing::FakeAmi(false));
    AmiLibrary lib(testing::Fixture(c.fixture), c.get_wave);
    ReceiverFlow flow(lib, def, c.get_wave ? "(fake_rx)" : "(fake_tx (GAIN 1.5))", impulse, bit_time, spb);
    ReceiverSpec spec;
    spec.start_time = 1000 * bit_time;
    spec.max_latency = 64;
    spec.correlation_bits = 1024;
    flow.Start(spec, bits);
    for (std::size_t at = 0; at < wave.size(); at += 1024)
      flow.Push(wave.data() + at, std::min<std::size_t>(1024, wave.size() - at));
    const ReceiverTimeDomain td = flow.Finish();
    EXPECT_EQ(td.host_clock, c.host_clock);
    EXPECT_EQ(td.through_impulse, !c.get_wave);
    EXPECT_EQ(td.errors, 0);
    const long clocks = *c.warning == '\0' ? nbits : 100 * 32 + 2;
    EXPECT_GT(td.compared, clocks - 1000 - 2 * delay_bits - 2);
    EXPECT_EQ(td.latency, delay_bits);
    if (*c.warning == '\0') {
      EXPECT_EQ(td.clock_warning, "");
      EXPECT_EQ(td.clocks_dropped, 0);
    } else {
      EXPECT_NE(td.clock_warning.find(c.warning), std::string::npos) << td.clock_warning;
      EXPECT_EQ(td.clocks_dropped, nbits - clocks);  // every entry from the fault on
    }
    if (c.host_clock) {
      EXPECT_EQ(td.clocks, 0);
      EXPECT_NEAR(td.host_clock_phase, 0.5 * bit_time, dt);
      EXPECT_NEAR(td.eye_height, c.get_wave ? 0.5 : 1.5, 0.01);
    } else {
      EXPECT_EQ(td.clocks, clocks);
    }
  }
}

// A receiver whose AMI_Init returns nothing (a one-bit delay, gain 1.5):
// its statistical response is the link through its AMI_GetWave, one bit
// later and 1.5 times as high, not the link it was given.
TEST(ReceiverFlow, ResponseThroughGetWaveWhenInitReturnsNone) {
  const AmiDefinition def = Parse_AmiDefinition(testing::FakeAmi(true, false));
  AmiLibrary lib(testing::Fixture("fake_tx_delay"), true);
  const int spb = 16;
  const double bit_time = 100e-12;
  const double dt = bit_time / spb;
  std::vector<double> link(400, 0.0);
  for (std::size_t k = 20; k < 200; ++k) link[k] = std::exp(-static_cast<double>(k - 20) / 30.0) / (30 * dt);
  const ReceiverFlow flow(lib, def, "(fake_tx (GAIN 1.5))", link, bit_time, spb);
  const ReceiverStatistical& s = flow.statistical();
  EXPECT_TRUE(s.from_get_wave);
  ASSERT_EQ(s.impulse.size(), link.size());
  for (std::size_t k = 0; k < link.size(); ++k)
    ASSERT_NEAR(s.impulse[k], k >= static_cast<std::size_t>(spb) ? 1.5 * link[k - spb] : 0.0, 1e-6 / dt) << k;
}

std::map<std::string, double> Read_Summary(const std::string& path) {
  std::map<std::string, double> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const std::size_t q = line.find('"', 1);
    const std::size_t comma = line.find(',', q + 2);
    rows[line.substr(1, q - 1)] = std::stod(line.substr(q + 2, comma - q - 2));
  }
  return rows;
}

// The default link, both models from their packages: the 20 dB line closes
// the eye of the transmitter alone; with the receiver the eye at its clock is
// open, no bit is wrong, the clock locks and the DFE taps settle within the
// Ignore_Bits its .ami declares.
TEST(ReceiverLink, OpensTheEyeOfTheDefaultLineWithinItsIgnoreBits) {
  Options o;
  o.ibs_file = kBuild + "/corvane_q4_vtr_ami_tx.ibs";
  o.rx_ibs_file = kBuild + "/corvane_ami_rx.ibs";
  o.bits = 30000;
  o.progress = false;
  o.out_dir = testing::TempPath("link");
  std::FILE* out = std::tmpfile();
  Run_Amisim(o, out, stderr);
  std::string printed(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  ASSERT_EQ(std::fread(printed.data(), 1, printed.size(), out), printed.size());
  std::fclose(out);

  const std::map<std::string, double> tx = [&] {
    std::map<std::string, double> rows;
    std::ifstream in(o.out_dir + "/summary.csv");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("\"eye height, time domain\"", 0) == 0)
        rows["eye"] = std::stod(line.substr(line.rfind(',', line.rfind(',') - 1) + 1));
    }
    return rows;
  }();
  ASSERT_EQ(tx.count("eye"), 1u);
  EXPECT_LT(tx.at("eye"), 0.0) << "the transmitter alone should not open the 20 dB line";

  const std::map<std::string, double> rx = Read_Summary(o.out_dir + "/rx_summary.csv");
  EXPECT_GT(rx.at("eye height at the recovered clock"), 100.0);
  EXPECT_GT(rx.at("eye width at the recovered clock"), 0.4);
  EXPECT_EQ(rx.at("bit errors"), 0.0);
  EXPECT_GT(rx.at("bits compared"), 20000.0);
  EXPECT_GT(rx.at("eye height, statistical"), 100.0);
  // The statistical eye of the receiver's returned pulse at the default BER
  // target: open, with a margin above the usual 3 dB pass line.
  EXPECT_GT(rx.at("eye height at BER 1e-12, statistical"), 100.0);
  EXPECT_GT(rx.at("COM-style margin"), 3.0);

  const std::string ami_text = [&] {
    std::ifstream in(kBuild + "/corvane_ami_rx.ami");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  const long ignore_bits = Parse_AmiDefinition(ami_text).Ignore_Bits();
  EXPECT_GE(rx.at("lock clock"), 0.0);
  EXPECT_LT(rx.at("lock clock"), static_cast<double>(ignore_bits));
  // Taps after Ignore_Bits stay within 0.005 V of their means over the last
  // quarter of the run.
  std::ifstream in(o.out_dir + "/rx_out_params.csv");
  std::string line;
  std::getline(in, line);
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, ',')) row.push_back(std::stod(cell));
    rows.push_back(row);
  }
  ASSERT_GT(rows.size(), 100u);
  const std::size_t taps = rows[0].size() - 2;  // time_ns, CDR_PHASE, then the taps
  for (std::size_t k = 0; k < taps; ++k) {
    double mean = 0.0;
    const std::size_t from = rows.size() * 3 / 4;
    for (std::size_t r = from; r < rows.size(); ++r) mean += rows[r][k + 2];
    mean /= static_cast<double>(rows.size() - from);
    for (const auto& row : rows) {
      if (row[0] * 1e-9 < static_cast<double>(ignore_bits) * 100e-12) continue;
      EXPECT_NEAR(row[k + 2], mean, 0.005) << "tap " << k + 1 << " at " << row[0] << " ns";
    }
  }

  // Counts print as whole numbers.
  for (const char* count :
       {"clock times", "bits compared", "bit errors", "latency [bits]", "lock clock [bits]"}) {
    const std::size_t at = printed.find(std::string("  ") + count + "  ");
    ASSERT_NE(at, std::string::npos) << count;
    const std::string printed_line = printed.substr(at, printed.find('\n', at) - at);
    EXPECT_EQ(printed_line.find('.'), std::string::npos) << printed_line;
  }

  // rx_ber_contour.csv is the receiver's statistical eye: the widest run of
  // thresholds at one phase whose BER is below the target spans the eye
  // height at BER that rx_summary.csv reports, to a threshold step; its
  // rx_bathtub.csv reaches the target, the transmitter's bathtub.csv (the
  // closed eye before the receiver) does not.
  const auto table = [](const std::string& path) {
    std::vector<std::vector<double>> cells_of;
    std::ifstream file(path);
    std::string text;
    std::getline(file, text);
    while (std::getline(file, text)) {
      std::vector<double> row;
      std::stringstream cells(text);
      for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::stod(cell));
      cells_of.push_back(row);
    }
    return cells_of;
  };
  const auto lowest = [](const std::vector<std::vector<double>>& bathtub) {
    double ber = 1.0;
    for (const std::vector<double>& row : bathtub) ber = std::min(ber, row[1]);
    return ber;
  };
  ASSERT_GT(table(o.out_dir + "/bathtub.csv").size(), 10u);
  EXPECT_LT(lowest(table(o.out_dir + "/rx_bathtub.csv")), 1e-12);
  EXPECT_GT(lowest(table(o.out_dir + "/bathtub.csv")), 1e-12);
  const std::vector<std::vector<double>> contour = table(o.out_dir + "/rx_ber_contour.csv");
  ASSERT_GT(contour.size(), 100u);
  const double step = contour[1][1] - contour[0][1];
  double widest = 0.0, run_start = 0.0;
  bool in_run = false;
  for (std::size_t k = 0; k < contour.size(); ++k) {
    const bool below = contour[k][2] <= -12.0 && (!in_run || contour[k][0] == contour[k - 1][0]);
    if (below && !in_run) run_start = contour[k][1];
    if (below) widest = std::max(widest, contour[k][1] - run_start + step);
    in_run = below;
  }
  EXPECT_NEAR(widest, rx.at("eye height at BER 1e-12, statistical"), 2.0 * step);
  std::filesystem::remove_all(o.out_dir);
}

}  // namespace
}  // namespace corvane::amisim
