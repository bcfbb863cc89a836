// The receiver's side of amisim: the BER interval and the latency search
// against closed forms, the receiver flow on the built receiver model with a
// clean channel and known bit errors, and the whole link on the built-in
// 20 dB line.
#include "host/analysis/receiver_flow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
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
  std::filesystem::remove_all(o.out_dir);
}

}  // namespace
}  // namespace corvane::amisim
