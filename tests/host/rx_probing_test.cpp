// The built receiver after whatever a host fed the same instance before the
// data: the probes some hosts send (a square wave with no channel, then a
// channel probe), silence, a constant level, a step, another channel's data,
// full-scale noise and garbage. Then the default 20 dB line's data through the
// built transmitter: within kRecoveryBits the clock and the DFE taps are where
// a receiver fed the data alone settles, and from there on the eye at the
// recovered clock is open and no decision is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/analysis/receiver_flow.h"
#include "host/channels/channel.h"
#include "host/channels/overlap_add.h"
#include "host/models/ami_definition.h"
#include "host/models/ami_library.h"
#include "host/stimulus/prbs.h"

namespace corvane::amisim {
namespace {

const std::string kBuild = CORVANE_BINARY_DIR;
constexpr int kSpb = 32;
constexpr double kBitTime = 100e-12;
constexpr double kDt = kBitTime / kSpb;
// Bits of data after any history by which the receiver has recovered
// (measured: at most 7,200 over the histories below and channel delays
// 100 to 330 ps, 7,700 over 85 random ones: square waves, other lines of 0
// to 35 dB, noise, levels; the slowest a line of 2 to 6 dB with its eye
// about half a unit interval away. A receiver fed the data alone settles by
// about 2,600).
constexpr long kRecoveryBits = 8000;
constexpr long kCountedBits = 6000;

std::vector<double> Nrz(const std::vector<std::uint8_t>& bits, double amplitude) {
  std::vector<double> wave;
  wave.reserve(bits.size() * kSpb);
  for (std::uint8_t b : bits) wave.insert(wave.end(), kSpb, b != 0 ? amplitude : -amplitude);
  return wave;
}

std::vector<std::uint8_t> Prbs_Bits(long count, std::uint32_t seed) {
  Prbs prbs(15, seed);
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(count));
  for (auto& b : bits) b = static_cast<std::uint8_t>(prbs.Next());
  return bits;
}

std::vector<double> Convolve(const std::vector<double>& x, const std::vector<double>& impulse) {
  std::vector<double> kernel(impulse);
  for (double& v : kernel) v *= kDt;
  std::vector<double> y;
  y.reserve(x.size());
  OverlapAdd conv(kernel, [&](const double* p, std::size_t n) { y.insert(y.end(), p, p + n); });
  conv.Push(x.data(), x.size());
  conv.Flush();
  y.resize(x.size());
  return y;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The transmitter on a line, from its AMI_Init to its AMI_Close: what it
// sends for a stimulus, through the line.
struct Link {
  AmiLibrary tx_lib{CORVANE_MODEL_SO, true};
  AmiLibrary rx_lib{CORVANE_RX_SO, true};
  AmiDefinition tx_def = Parse_AmiDefinition(Slurp(kBuild + "/corvane_q4_vtr_ami_tx.ami"));
  AmiDefinition rx_def = Parse_AmiDefinition(Slurp(kBuild + "/corvane_ami_rx.ami"));

  std::vector<double> Line(double loss_db, double delay) const {
    LineSpec spec;
    spec.loss_db = loss_db;
    spec.delay = delay;
    return Make_Line_Impulse(spec);
  }
  // The received waveform of stimulus through a fresh transmitter and the line.
  std::vector<double> Received(std::vector<double> stimulus, const std::vector<double>& line) const {
    AmiInstance tx(tx_lib, line, kDt, kBitTime, Build_Parameters_In(tx_def, {}));
    tx.Get_Wave(stimulus.data(), static_cast<long>(stimulus.size()));
    return Convolve(stimulus, line);
  }
};

const Link& The_Link() {
  static const Link* link = new Link;
  return *link;
}

struct History {
  const char* label;
  std::function<std::vector<double>(const Link&)> make;  // [V] at the receiver's input
};

void PrintTo(const History& h, std::ostream* os) { *os << h.label; }

std::vector<double> Square_Wave(long bits, int half_period_bits, double amplitude) {
  std::vector<std::uint8_t> pattern(static_cast<std::size_t>(bits));
  for (long n = 0; n < bits; ++n) pattern[static_cast<std::size_t>(n)] = (n / half_period_bits) % 2 == 0;
  return Nrz(pattern, amplitude);
}

const History kHistories[] = {
    {"probes",
     [](const Link& link) {
       // 5,020 bits of a +-0.5 V square wave with no channel, then the
       // transmitter and line's response to a step, as probing hosts send.
       std::vector<double> wave = Square_Wave(5020, 8, 0.5);
       std::vector<std::uint8_t> step(300, 1);
       std::fill(step.begin(), step.begin() + 20, 0);
       const std::vector<double> probe = link.Received(Nrz(step, 0.5), link.Line(20.0, 250e-12));
       wave.insert(wave.end(), probe.begin(), probe.end());
       return wave;
     }},
    {"alternating_bits", [](const Link&) { return Square_Wave(5020, 1, 0.5); }},
    {"square_wave_4", [](const Link&) { return Square_Wave(5020, 4, 0.5); }},
    {"silence", [](const Link&) { return std::vector<double>(5000 * kSpb, 0.0); }},
    {"constant_level", [](const Link&) { return std::vector<double>(5000 * kSpb, -1.0); }},
    {"step",
     [](const Link&) {
       std::vector<double> wave(5000 * kSpb, -0.5);
       std::fill(wave.begin() + 2500 * kSpb, wave.end(), 0.5);
       return wave;
     }},
    {"other_channel",
     [](const Link& link) {
       // A 5 dB line's data, its eye half a unit interval away from the 20 dB
       // line's: the taps and the clock start far from where they must go.
       return link.Received(Nrz(Prbs_Bits(20000, 0x1234), 0.5), link.Line(5.0, 130e-12));
     }},
    {"noise",
     [](const Link&) {
       std::mt19937_64 rng(7);
       std::uniform_real_distribution<double> full_scale(-1.0, 1.0);
       std::vector<double> wave(5000 * kSpb);
       for (double& v : wave) v = full_scale(rng);
       return wave;
     }},
    {"garbage",
     [](const Link&) {
       // Full-scale samples flipping at random sample counts: edges anywhere.
       std::mt19937_64 rng(11);
       std::uniform_int_distribution<int> run(1, 3 * kSpb);
       std::vector<double> wave(5000 * kSpb);
       double level = 1.0;
       for (std::size_t i = 0; i < wave.size();) {
         const std::size_t n = std::min(wave.size() - i, static_cast<std::size_t>(run(rng)));
         std::fill(wave.begin() + static_cast<std::ptrdiff_t>(i),
                   wave.begin() + static_cast<std::ptrdiff_t>(i + n), level);
         level = -level;
         i += n;
       }
       return wave;
     }},
};

struct Outcome {
  ReceiverTimeDomain td;
  std::vector<double> final_out;  // the Out values after the last block
};

// The receiver through amisim's receiver flow: the history, then the data;
// only clocks from kRecoveryBits of data on are counted.
Outcome Run_Receiver(const std::string& mode, const std::vector<double>& history) {
  const Link& link = The_Link();
  const std::vector<double> line = link.Line(20.0, 250e-12);
  AmiInstance tx(link.tx_lib, line, kDt, kBitTime, Build_Parameters_In(link.tx_def, {}));
  const long history_bits = static_cast<long>(history.size()) / kSpb;
  const long data_bits = kRecoveryBits + kCountedBits;
  const std::vector<std::uint8_t> data = Prbs_Bits(data_bits, 0x7FFF);
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(history_bits), 0);
  bits.insert(bits.end(), data.begin(), data.end());

  ReceiverFlow flow(link.rx_lib, link.rx_def, Build_Parameters_In(link.rx_def, {{"DFE_MODE", mode}}),
                    tx.impulse(), kBitTime, kSpb);
  ReceiverSpec spec;
  spec.start_time = static_cast<double>(history_bits + kRecoveryBits) * kBitTime;
  spec.max_latency = 64;
  flow.Start(spec, bits);
  flow.Push(history.data(), history.size());
  const std::vector<double> received = link.Received(Nrz(data, 0.5), line);
  flow.Push(received.data(), received.size());
  Outcome o{flow.Finish(), {}};
  if (!o.td.out_samples.empty()) o.final_out = o.td.out_samples.back().values;
  return o;
}

class RxRecovery : public ::testing::TestWithParam<std::tuple<const char*, History>> {};

TEST_P(RxRecovery, SettlesWhereTheDataAloneLeadsWithinTheBound) {
  const std::string mode = std::get<0>(GetParam());
  const History& history = std::get<1>(GetParam());
  const Outcome fresh = Run_Receiver(mode, {});
  const Outcome after = Run_Receiver(mode, history.make(The_Link()));
  const ReceiverTimeDomain& td = after.td;

  // The history's bits were sent as zeros: the latency search, over the
  // counted clocks only, finds the data's own bits.
  EXPECT_EQ(td.errors, 0) << history.label;
  EXPECT_GT(td.compared, kCountedBits - 100) << history.label;
  EXPECT_GT(td.eye_height, 0.25) << history.label;
  EXPECT_NEAR(td.eye_height, fresh.td.eye_height, 0.03) << history.label;
  // Locked before the bound, at the phase a fresh receiver finds.
  EXPECT_GE(td.lock_clock, 0) << history.label;
  EXPECT_LE(td.lock_time, static_cast<double>(td.clocks - kCountedBits) * kBitTime) << history.label;
  const double phase_error = std::remainder(td.final_phase - fresh.td.final_phase, 1.0);
  EXPECT_LE(std::fabs(phase_error), 0.04) << history.label;
  // Every Out value after the bound (the clock phase and the taps) within
  // 0.06 UI and 0.01 V of where the fresh receiver ends.
  ASSERT_EQ(after.final_out.size(), fresh.final_out.size());
  ASSERT_GT(fresh.final_out.size(), 1u);
  long checked = 0;
  for (const OutSample& s : td.out_samples) {
    if (s.time < td.lock_time || s.time < (static_cast<double>(td.clocks - kCountedBits)) * kBitTime)
      continue;
    ++checked;
    EXPECT_LE(std::fabs(std::remainder(s.values[0] - fresh.final_out[0], 1.0)), 0.06)
        << history.label << " at " << s.time;
    for (std::size_t k = 1; k < s.values.size(); ++k)
      EXPECT_NEAR(s.values[k], fresh.final_out[k], 0.01) << history.label << " tap " << k << " at " << s.time;
  }
  EXPECT_GT(checked, 100) << history.label;
}

INSTANTIATE_TEST_SUITE_P(Histories, RxRecovery,
                         ::testing::Combine(::testing::Values("adapt", "auto"),
                                            ::testing::ValuesIn(kHistories)),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param)) + "_" +
                                  std::get<1>(param_info.param).label;
                         });

}  // namespace
}  // namespace corvane::amisim
