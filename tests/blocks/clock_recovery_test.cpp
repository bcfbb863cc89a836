#include "blocks/clock_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/blocks/block_test_util.h"
#include "tests/common/case_name.h"

namespace corvane {
namespace {

struct Settings {
  const char* mode = "off";
  int samples_per_bit = 8;
  double phase_step = 0.0;
  int threshold_limit = 0;
  double freq_offset = 0.0;
  int history_length = 1;
  double feedback_weight = 0.0;
  double invert_end_time = 0.0;
};

// Owns one ClockRecovery for the length of a test.
class Recovery {
 public:
  explicit Recovery(const Settings& s)
      : state_(New_ClockRecovery(s.mode, s.phase_step, s.threshold_limit, s.freq_offset, s.history_length,
                                 s.samples_per_bit, s.feedback_weight, s.invert_end_time, message_,
                                 sizeof message_)) {}
  ~Recovery() { Free_ClockRecovery(state_); }
  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;

  // Runs one block and returns its clock-time array.
  std::vector<double> Run(const double* in, int count, double h) const {
    std::vector<double> times(static_cast<std::size_t>(count), 42.0);
    Run_ClockRecovery(in, count, state_, h, times.data());
    return times;
  }
  std::vector<double> Run(const std::vector<double>& in, double h) const {
    return Run(in.data(), static_cast<int>(in.size()), h);
  }

  const ClockRecovery& operator*() const { return state_; }
  const ClockRecovery* operator->() const { return &state_; }
  std::string Message() const { return message_; }

 private:
  char message_[256] = "";
  ClockRecovery state_;
};

double Sign_Decision(double x) { return x > 0.0 ? 0.5 : -0.5; }

TEST(ClockRecovery, ConstructorStoresSettingsAndInitialCells) {
  Settings s;
  s.mode = "adapt";
  s.samples_per_bit = 7;
  s.history_length = 3;
  s.invert_end_time = 2.5e-9;
  const Recovery r(s);
  EXPECT_EQ(r->mode, 3);
  EXPECT_EQ(r->invert_end_time, 2.5e-9);
  EXPECT_EQ(*r->data_countdown, 3.0);  // 7 / 2 in integer division
  EXPECT_EQ(*r->data_offset, 3.0);
  EXPECT_EQ(*r->edge_countdown, 0.0);
  EXPECT_EQ(*r->data_decision, -0.5);
  EXPECT_EQ(*r->edge_decision, 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r->decision_history[i], -0.5);
  EXPECT_EQ(*r->sample_count, 0);
  EXPECT_EQ(*r->vote_threshold, 0);
  EXPECT_EQ(r.Message(), "");

  for (double end : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    s.invert_end_time = end;
    s.mode = "Auto";
    const Recovery off(s);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(off->invert_end_time), 0u) << end;
    EXPECT_EQ(off->mode, 0);
    EXPECT_EQ(off.Message(), "**Warning** Control mode Auto not recognized. Defaulting to \"off\".\n");
  }
}

// N = 8 from rest: clock instants fire at samples 1, 9, 17 (the countdown
// reaches -1 there, so the edge sample is the previous input) and data
// instants at 5, 13, 21. A frequency offset of 0.25 stretches the period to
// 10 samples.
TEST(ClockRecovery, TwentyFourSampleExampleTimesAndSampledInputs) {
  const double h = 0.125;
  const std::vector<double> ones(24, 1.0);
  {
    const Recovery r(Settings{});
    std::vector<double> expected(24, -1.0);
    expected[0] = h;
    expected[1] = 9 * h;
    expected[2] = 17 * h;
    EXPECT_EQ(r.Run(ones, h), expected);
  }
  {
    Settings s;
    s.freq_offset = 0.25;
    const Recovery r(s);
    std::vector<double> expected(24, -1.0);
    expected[0] = h;
    expected[1] = 11 * h;
    expected[2] = 21 * h;
    EXPECT_EQ(r.Run(ones, h), expected);
  }
  {
    const Recovery r(Settings{});
    EXPECT_EQ(r.Run({0.3}, h), std::vector<double>{-1.0});  // no instant in a one-sample block
  }

  // Random signs: each prefix run on a fresh block ends just after one
  // instant, so its last decision must follow exactly one input sample.
  struct Probe {
    int prefix;  // samples run
    int source;  // input sample the last decision must come from
    bool edge;   // edge decision (else data decision)
  };
  const Probe probes[] = {{9, 0, true},  {17, 8, true},   {24, 16, true},
                          {6, 4, false}, {14, 12, false}, {22, 20, false}};
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> magnitude(0.1, 1.0);
  std::bernoulli_distribution negative(0.5);
  for (int trial = 0; trial < 64; ++trial) {
    std::vector<double> x(24);
    for (double& v : x) v = negative(rng) ? -magnitude(rng) : magnitude(rng);
    for (const Probe& p : probes) {
      const Recovery r(Settings{});
      r.Run(x.data(), p.prefix, h);
      const double decision = p.edge ? *r->edge_decision : *r->data_decision;
      ASSERT_EQ(decision, Sign_Decision(x[static_cast<std::size_t>(p.source)]))
          << "trial " << trial << " prefix " << p.prefix;
    }
  }
}

// One sample from set cells: the interpolated value (1 + c) x - c prev plus
// the feedback term is sliced at 0, exactly 0 giving -0.5.
struct SliceCase {
  bool edge;         // clock step (else data step)
  double countdown;  // edge_countdown or data_countdown before the sample
  double prev;
  double x;
  double feedback_weight;
  double previous;  // previous edge decision, or decision_history[0]
  double expected;
};

class ClockSlicing : public ::testing::TestWithParam<SliceCase> {};

TEST_P(ClockSlicing, InterpolatesBetweenPreviousAndCurrentSample) {
  const SliceCase& c = GetParam();
  Settings s;
  s.feedback_weight = c.feedback_weight;
  s.freq_offset = 0.1;
  const Recovery r(s);
  *r->last_sample = c.prev;
  if (c.edge) {
    *r->edge_countdown = c.countdown;
    *r->data_countdown = 100.0;
    *r->edge_decision = c.previous;
  } else {
    *r->edge_countdown = 100.0;
    *r->data_countdown = c.countdown;
    r->decision_history[0] = c.previous;
  }
  const double h = 0.5;
  *r->sample_count = 20;  // stream time 10.0
  const std::vector<double> times = r.Run({c.x}, h);
  if (c.edge) {
    EXPECT_EQ(*r->edge_decision, c.expected);
    EXPECT_EQ(times[0], (1.0 + c.countdown) * 0.5 + 10.0);
    EXPECT_EQ(*r->clock_phase, times[0] - 8.0);                 // UI = 4
    EXPECT_NEAR(*r->edge_countdown, 7.8 + c.countdown, 1e-12);  // (1.1 N - 1) + e
    EXPECT_EQ(r->decision_history[0], -0.5);                    // data_decision shifted in
  } else {
    EXPECT_EQ(*r->data_decision, c.expected);
    EXPECT_EQ(times[0], -1.0);
    EXPECT_EQ(*r->data_countdown, 99.0 + 4.0);  // edge_countdown + data_offset
  }
  EXPECT_EQ(*r->last_sample, c.x);
}

const double kAbove1 = std::nextafter(1.0, 2.0);

INSTANTIATE_TEST_SUITE_P(
    Cases, ClockSlicing,
    ::testing::Values(
        // 0.75 * 1 - (-0.25) * (-3) is exactly 0: -0.5; a hair above 1 tips it.
        SliceCase{true, -0.25, -3.0, 1.0, 0.0, -0.5, -0.5},
        SliceCase{true, -0.25, -3.0, kAbove1, 0.0, -0.5, 0.5},
        // 0.25 * (-3) - (-0.75) * 1: the weights sit the other way round.
        SliceCase{true, -0.75, 1.0, -3.0, 0.0, -0.5, -0.5},
        SliceCase{true, -0.75, kAbove1, -3.0, 0.0, -0.5, 0.5},
        // countdown -1 samples prev alone; feedback of the previous edge decision.
        SliceCase{true, -1.0, 0.2, -9.0, -0.5, 0.5, -0.5}, SliceCase{true, -1.0, 0.2, -9.0, -0.3, 0.5, 0.5},
        SliceCase{true, -1.0, -0.2, 9.0, -0.5, -0.5, 0.5},
        SliceCase{false, -0.25, -3.0, 1.0, 0.0, -0.5, -0.5},
        SliceCase{false, -0.25, -3.0, kAbove1, 0.0, -0.5, 0.5},
        SliceCase{false, -0.75, kAbove1, -3.0, 0.0, -0.5, 0.5},
        // data feedback reads the previous data decision, decision_history[0].
        SliceCase{false, -1.0, 0.2, -9.0, -0.5, 0.5, -0.5}, SliceCase{false, -1.0, 0.2, -9.0, -0.3, 0.5, 0.5},
        SliceCase{false, -1.0, 0.2, -9.0, 0.5, -0.5, -0.5}),
    [](const ::testing::TestParamInfo<SliceCase>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(
          row.index, (p.edge ? "edge_" : "data_") +
                         corvane::testing_util::Numbers_Text({p.countdown, p.prev, p.x, p.previous}));
    });

// Bit-by-bit NRZ with slow drift against the block's clock, so that the
// adaptive clock keeps moving, and fractional phase steps, so that both
// countdowns take fractional values.
std::vector<double> Drifting_Nrz(int length, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::bernoulli_distribution bit(0.5);
  std::normal_distribution<double> noise(0.0, 0.08);
  std::vector<double> x(static_cast<std::size_t>(length));
  double level = -1.0;
  int current = -1;
  for (int i = 0; i < length; ++i) {
    const int b = static_cast<int>(i / 8.037);
    if (b != current) {
      current = b;
      const double target = bit(rng) ? 1.0 : -1.0;
      level = 0.6 * target + 0.4 * level;  // a little ISI
    }
    x[static_cast<std::size_t>(i)] = level + noise(rng);
  }
  return x;
}

struct StreamResult {
  std::vector<double> clock_times;  // every block's clock times, in order
  std::vector<double> cells;        // all state after the stream
};

StreamResult Run_Stream(const std::vector<double>& x, const std::vector<int>& blocks, double h) {
  Settings s;
  s.mode = "auto";
  s.phase_step = 1.0 / 16.0;
  s.threshold_limit = 6;
  s.freq_offset = 0.003;
  s.history_length = 8192;
  s.feedback_weight = 0.15;
  s.invert_end_time = 20000.5 * h;
  const Recovery r(s);
  const ClockRecovery copies[2] = {*r, *r};  // runs alternate over copies of one record
  StreamResult result;
  std::size_t at = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const int count = blocks[b];
    std::vector<double> times(static_cast<std::size_t>(count), 42.0);
    Run_ClockRecovery(x.data() + at, count, copies[b % 2], h, times.data());
    at += static_cast<std::size_t>(count);
    // Clock times first, then nothing but -1.0.
    std::size_t n = 0;
    while (n < times.size() && times[n] != -1.0) result.clock_times.push_back(times[n++]);
    for (; n < times.size(); ++n) EXPECT_EQ(times[n], -1.0);
  }
  EXPECT_EQ(at, x.size());
  result.cells = {*r->clock_phase,
                  static_cast<double>(*r->vote_threshold),
                  static_cast<double>(*r->sample_count),
                  *r->edge_countdown,
                  *r->data_countdown,
                  *r->last_sample,
                  *r->data_decision,
                  *r->edge_decision,
                  static_cast<double>(*r->vote_count)};
  result.cells.insert(result.cells.end(), r->decision_history, r->decision_history + 8192);
  return result;
}

using testing_util::Bits;

TEST(ClockRecovery, AnySplitOfTheStreamGivesTheSameClockAndDecisions) {
  const int length = 40000;
  const double h = 1.0 / 256e9;
  const std::vector<double> x = Drifting_Nrz(length, 77);
  const StreamResult whole = Run_Stream(x, {length}, h);
  ASSERT_GT(whole.clock_times.size(), 4900u);
  for (std::size_t i = 1; i < whole.clock_times.size(); ++i) {
    ASSERT_GT(whole.clock_times[i], whole.clock_times[i - 1]);
  }

  std::mt19937_64 rng(11);
  for (int max_block : {1, 7, 300, 5000}) {
    std::uniform_int_distribution<int> size(0, max_block);
    std::vector<int> blocks;
    int left = length;
    while (left > 0) {
      const int n = std::min(left, max_block == 1 ? 1 : size(rng));
      blocks.push_back(n);
      left -= n;
    }
    const StreamResult split = Run_Stream(x, blocks, h);
    EXPECT_EQ(Bits(split.clock_times), Bits(whole.clock_times)) << "blocks up to " << max_block;
    EXPECT_EQ(Bits(split.cells), Bits(whole.cells)) << "blocks up to " << max_block;
  }
}

// The step form against the block run over one random stream, for settings
// that exercise every branch (both adaptive and free-running clocks, decision
// feedback, an inversion window, a detuned clock): runs of steps between
// Begin and End, cut at random points (runs of 0 and 1 samples among them),
// give the block run's clock times and leave its cells, bit for bit; every
// step that reports a clock instant is one the block run wrote, and a data
// instant reports the interpolated sample the decision was sliced from.
TEST(ClockRecovery, StepFormEqualsTheBlockRunOverAnySplit) {
  const int length = 30000;
  const double h = 1.0 / 128e9;
  std::mt19937_64 rng(2026);
  std::normal_distribution<double> noise(0.0, 0.7);
  std::vector<double> x = Drifting_Nrz(length, 5);
  for (std::size_t i = 0; i < x.size(); i += 37) x[i] = noise(rng);  // glitches: stray votes

  struct Case {
    const char* mode;
    double phase_step, freq_offset, feedback, invert_end;
    int limit, history, samples_per_bit;
  };
  const Case cases[] = {
      {"auto", 1.0 / 16.0, 0.003, 0.15, 9000.5 * h, 6, 5, 8},
      {"adapt", 0.25, -0.01, -0.3, 0.0, 0, 1, 8},
      {"off", 0.1, 0.004, 0.0, 100.0 * h, 3, 3, 7},
      {"fixed", 0.1, 0.0, 0.4, 0.0, 2, 2, 2},
  };
  for (const Case& c : cases) {
    Settings s;
    s.mode = c.mode;
    s.phase_step = c.phase_step;
    s.threshold_limit = c.limit;
    s.freq_offset = c.freq_offset;
    s.history_length = c.history;
    s.samples_per_bit = c.samples_per_bit;
    s.feedback_weight = c.feedback;
    s.invert_end_time = c.invert_end;
    const Recovery block(s);
    const Recovery stepped(s);
    std::vector<double> block_times = block.Run(x, h);
    block_times.resize(static_cast<std::size_t>(std::find(block_times.begin(), block_times.end(), -1.0) -
                                                block_times.begin()));

    std::vector<double> step_times;
    std::uniform_int_distribution<int> run_length(0, 400);
    int data_instants = 0;
    for (int at = 0; at < length;) {
      const int n = std::min(length - at, run_length(rng) % 3 == 0 ? run_length(rng) % 2 : run_length(rng));
      ClockRecoverySteps steps = Begin_ClockRecovery_Steps(*stepped, h);
      for (int i = at; i < at + n; ++i) {
        const double prev = steps.last_sample;
        const double d = steps.data_countdown;
        double clock_time = 42.0;
        const int found = Step_ClockRecovery(&steps, x[static_cast<std::size_t>(i)], &clock_time);
        if ((found & kClockRecoveryClock) != 0) step_times.push_back(clock_time);
        if ((found & kClockRecoveryData) != 0) {
          ++data_instants;
          ASSERT_LT(d, 0.0);
          ASSERT_EQ(steps.data_sample, (1.0 + d) * x[static_cast<std::size_t>(i)] - d * prev);
        } else {
          ASSERT_GE(d, 0.0);
        }
      }
      End_ClockRecovery_Steps(steps, *stepped);
      at += n;
    }
    SCOPED_TRACE(c.mode);
    ASSERT_GT(step_times.size(), static_cast<std::size_t>(length / c.samples_per_bit / 2));
    EXPECT_NEAR(data_instants, static_cast<int>(step_times.size()), 1);
    EXPECT_EQ(Bits(step_times), Bits(block_times));
    const auto cells = [&](const Recovery& r) {
      std::vector<double> v = {*r->clock_phase,
                               static_cast<double>(*r->vote_threshold),
                               static_cast<double>(*r->sample_count),
                               static_cast<double>(*r->wrap_count),
                               *r->edge_countdown,
                               *r->data_countdown,
                               *r->last_sample,
                               *r->data_decision,
                               *r->edge_decision,
                               static_cast<double>(*r->vote_count)};
      v.insert(v.end(), r->decision_history, r->decision_history + r->history_length);
      return v;
    };
    EXPECT_EQ(Bits(cells(stepped)), Bits(cells(block)));
  }
}

// Fresh block, N = 8, phase step 0.25 UI (2 samples): the first clock instant
// (sample 1) slices input 0, the first data instant (sample 5) slices
// input 4, against decision_history[0] = -0.5.
struct VoteCase {
  const char* mode;
  int threshold_limit;
  double x0;
  double x4;
  int vote_count;      // after the first data instant
  int vote_threshold;  // after the first data instant
  double next_clock;   // next clock time [samples], h = 1
};

class FirstVote : public ::testing::TestWithParam<VoteCase> {};

TEST_P(FirstVote, MovesTheClockAtOnceInTheAdaptiveModes) {
  const VoteCase& c = GetParam();
  Settings s;
  s.mode = c.mode;
  s.phase_step = 0.25;
  s.threshold_limit = c.threshold_limit;
  const Recovery r(s);
  std::vector<double> x(12, 0.0);
  x[0] = c.x0;
  x[4] = c.x4;
  r.Run(x.data(), 6, 1.0);
  EXPECT_EQ(*r->vote_count, c.vote_count);
  EXPECT_EQ(*r->vote_threshold, c.vote_threshold);
  EXPECT_EQ(*r->data_countdown, *r->edge_countdown + 4.0);
  const std::vector<double> times = r.Run(x.data() + 6, 6, 1.0);  // samples 6 .. 11
  EXPECT_EQ(times[0], c.next_clock);
  EXPECT_EQ(times[1], -1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstVote,
    ::testing::Values(
        // early (a = E = -0.5, D = +0.5): the next instant comes 2 samples late
        VoteCase{"auto", 5, -1.0, 1.0, 0, 1, 11.0}, VoteCase{"adapt", 1, -1.0, 1.0, 0, 1, 11.0},
        VoteCase{"auto", 0, -1.0, 1.0, 0, 0, 11.0}, VoteCase{"auto", -3, -1.0, 1.0, 0, -3, 11.0},
        VoteCase{"off", 5, -1.0, 1.0, 1, 0, 9.0}, VoteCase{"fixed", 5, -1.0, 1.0, 1, 0, 9.0},
        // late (a = -0.5, E = D = +0.5): 2 samples early
        VoteCase{"auto", 5, 1.0, 1.0, 0, 1, 7.0}, VoteCase{"adapt", 5, 1.0, 1.0, 0, 1, 7.0},
        VoteCase{"off", 5, 1.0, 1.0, -1, 0, 9.0},
        // no vote: all equal, or a = D differing from E
        VoteCase{"auto", 5, -1.0, -1.0, 0, 0, 9.0}, VoteCase{"auto", 5, 1.0, -1.0, 0, 0, 9.0}),
    [](const ::testing::TestParamInfo<VoteCase>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(
          row.index, p.mode + std::string("_") +
                         corvane::testing_util::Numbers_Text({double(p.threshold_limit), p.x0, p.x4}));
    });

// An early vote at every bit with a phase step of 0: corrections reset the
// count and grow the threshold 0, 1, 2, 3 (the limit) without moving the clock.
TEST(ClockRecovery, ThresholdGrowsByOneAfterEveryCorrectionUpToTheLimit) {
  const int bits = 13;
  std::vector<double> x(static_cast<std::size_t>(8 * bits + 6), 0.0);
  for (int b = 0; b < bits; ++b) {
    const double data = b % 2 == 0 ? 1.0 : -1.0;  // alternating data decisions
    x[static_cast<std::size_t>(8 * b)] = -data;   // edge equal to the decision before it
    x[static_cast<std::size_t>(8 * b + 4)] = data;
  }
  const int expected_count[bits] = {0, 0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
  const int expected_threshold[bits] = {1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  for (const char* mode : {"auto", "off"}) {
    Settings s;
    s.mode = mode;
    s.threshold_limit = 3;
    const Recovery r(s);
    const bool adaptive = std::string(mode) == "auto";
    for (int b = 0; b < bits; ++b) {
      // Up to and including the data instant of bit b, sample 8 b + 5.
      const int from = b == 0 ? 0 : 8 * b - 2;
      r.Run(x.data() + from, 8 * b + 6 - from, 1.0);
      EXPECT_EQ(*r->vote_count, adaptive ? expected_count[b] : b + 1) << mode << " bit " << b;
      EXPECT_EQ(*r->vote_threshold, adaptive ? expected_threshold[b] : 0) << mode << " bit " << b;
    }
    EXPECT_EQ(*r->edge_countdown, 2.0) << mode;  // never moved
  }
}

// h = 0.125, N = 8 (UI = 1): data instants at samples 5, 13, 21, 29, stream
// times 0.625, 1.625, 2.625, 3.625. With all inputs positive, a decision of
// -0.5 is an inverted one.
struct InversionCase {
  double end_time;
  std::vector<bool> inverted;  // data instants 5, 13, 21, 29
};

class InversionWindow : public ::testing::TestWithParam<InversionCase> {};

TEST_P(InversionWindow, InvertsExactlyTheDecisionsInsideTheWindow) {
  const InversionCase& c = GetParam();
  Settings s;
  s.history_length = 4;
  s.invert_end_time = c.end_time;
  const Recovery r(s);
  r.Run(std::vector<double>(30, 1.0), 0.125);
  // Clock instants 1, 9, 17, 25 shift in the decisions of 21, 13 and 5.
  const double decisions[4] = {r->decision_history[2], r->decision_history[1], r->decision_history[0],
                               *r->data_decision};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(decisions[i], c.inverted[static_cast<std::size_t>(i)] ? -0.5 : 0.5) << "instant " << i;
  }
  EXPECT_EQ(r->decision_history[3], -0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InversionWindow,
    ::testing::Values(InversionCase{0.0, {false, false, false, false}},
                      InversionCase{-1.0, {false, false, false, false}},
                      InversionCase{std::numeric_limits<double>::quiet_NaN(), {false, false, false, false}},
                      InversionCase{1e9, {false, false, false, false}},
                      InversionCase{1.625, {true, false, false, false}},  // [0.625, 1.625)
                      InversionCase{std::nextafter(1.625, 0.0), {true, false, false, false}},
                      InversionCase{std::nextafter(1.625, 2.0), {false, true, false, false}},
                      InversionCase{2.625, {false, true, false, false}},
                      InversionCase{2.6875, {false, false, true, false}},
                      InversionCase{4.0, {false, false, false, true}}),
    [](const ::testing::TestParamInfo<InversionCase>& row) {
      const auto& p = row.param;
      return corvane::testing_util::Case_Name(
          row.index, std::string("end_") + corvane::testing_util::Numbers_Text({p.end_time}));
    });

// N = 1 with the countdown at -1 fires at every sample, and the clock time is
// then the stream time of that sample: the wrap of sample_count must leave no
// jump in it.
TEST(ClockRecovery, SampleCountWrapsBelowTwoToTheThirtyOneWithoutATimeJump) {
  struct WrapCase {
    double h;
    int wraps;  // wrap_count before the run
    bool exact;
  };
  for (const WrapCase& c : {WrapCase{0.25, 0, true}, WrapCase{0.25, 3, true}, WrapCase{1e-9, 5, false}}) {
    Settings s;
    s.samples_per_bit = 1;
    const Recovery r(s);
    *r->sample_count = 2147483644;
    *r->wrap_count = c.wraps;
    const std::vector<double> x(5, 1.0);
    std::vector<double> times = r.Run(x.data(), 4, c.h);  // wraps after its third sample
    EXPECT_EQ(*r->sample_count, 1);
    EXPECT_EQ(*r->wrap_count, c.wraps + 1);
    const std::vector<double> more = r.Run(x.data() + 4, 1, c.h);
    times.insert(times.end(), more.begin(), more.end());
    EXPECT_EQ(*r->sample_count, 2);

    // First sample: countdown 0, no instant; then samples 2147483645 .. 48.
    std::vector<double> expected;
    for (std::int64_t n = 2147483645; n <= 2147483648; ++n) {
      expected.push_back(static_cast<double>(n + std::int64_t{c.wraps} * 2147483647) * c.h);
    }
    expected.insert(expected.begin() + 3, -1.0);  // the last entry of the first block
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (c.exact || expected[i] < 0.0) {
        EXPECT_EQ(times[i], expected[i]) << "h " << c.h << " entry " << i;
      } else {
        EXPECT_NEAR(times[i], expected[i], 4e-15 * expected[i]) << "h " << c.h << " entry " << i;
      }
    }
  }

  // The sample after 2147483646 leaves 0, never 2147483647.
  const Recovery r(Settings{});
  *r->sample_count = 2147483646;
  r.Run({0.0}, 1.0);
  EXPECT_EQ(*r->sample_count, 0);
  EXPECT_EQ(*r->wrap_count, 1);
}

struct GuardCase {
  int history_length;
  int samples_per_bit;
};

class ClockGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(ClockGuard, UnusableLengthsWarnOnceAndRecoverNothing) {
  const GuardCase& c = GetParam();
  Settings s;
  s.mode = "xyz";
  s.history_length = c.history_length;
  s.samples_per_bit = c.samples_per_bit;
  const Recovery r(s);
  const std::string message = r.Message();
  const std::string mode_line = "**Warning** Control mode xyz not recognized. Defaulting to \"off\".\n";
  ASSERT_EQ(message.rfind(mode_line, 0), 0u) << message;
  const std::string line = message.substr(mode_line.size());
  EXPECT_EQ(line.rfind("**Warning** ", 0), 0u) << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;

  std::vector<double> x(40);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(static_cast<double>(i));
  EXPECT_EQ(r.Run(x, 0.5), std::vector<double>(40, -1.0));
  EXPECT_EQ(*r->sample_count, 0);
  EXPECT_EQ(*r->last_sample, 0.0);
  EXPECT_EQ(*r->edge_countdown, 0.0);
  EXPECT_EQ(*r->edge_decision, 0.0);
  EXPECT_EQ(r->decision_history[0], -0.5);
  EXPECT_EQ(*r->clock_phase, 0.0);

  // A buffer too small for the line keeps its text.
  char small[40] = "kept";
  const ClockRecovery quiet =
      New_ClockRecovery("off", 0.0, 0, 0.0, c.history_length, c.samples_per_bit, 0.0, 0.0, small, 40);
  EXPECT_EQ(std::string(small), "kept");
  Free_ClockRecovery(quiet);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockGuard,
                         ::testing::Values(GuardCase{0, 8}, GuardCase{-3, 8}, GuardCase{4, 0},
                                           GuardCase{4, -1}, GuardCase{0, 0}),
                         [](const ::testing::TestParamInfo<GuardCase>& row) {
                           const auto& p = row.param;
                           return corvane::testing_util::Case_Name(
                               row.index, "history_" + std::to_string(p.history_length) + "_spb_" +
                                              std::to_string(p.samples_per_bit));
                         });

TEST(ClockRecovery, SmallestUsableBlockWarnsNothingAndRuns) {
  Settings s;
  s.samples_per_bit = 1;
  const Recovery r(s);
  EXPECT_EQ(r.Message(), "");
  const std::vector<double> times = r.Run(std::vector<double>(4, 1.0), 1.0);
  EXPECT_EQ(times, (std::vector<double>{1.0, 2.0, 3.0, -1.0}));
}

}  // namespace
}  // namespace corvane
