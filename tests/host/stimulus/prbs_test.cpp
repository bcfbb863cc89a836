#include "host/stimulus/prbs.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::amisim {
namespace {

// Feedback stages (x^a + x^b (+ ...) + 1) of each order, written independently
// of the generator: bit[n] = XOR of bit[n - stage] over the stages.
struct Polynomial {
  int order;
  std::vector<int> stages;
};

const Polynomial kPolynomials[] = {{7, {7, 6}},    {9, {9, 5}},   {11, {11, 9}},  {13, {13, 12, 2, 1}},
                                   {15, {15, 14}}, {20, {20, 3}}, {23, {23, 18}}, {31, {31, 28}}};

class PrbsTest : public ::testing::TestWithParam<Polynomial> {};

TEST_P(PrbsTest, FollowsItsRecurrenceFromAnAllOnesSeed) {
  const Polynomial& poly = GetParam();
  Prbs prbs(poly.order);
  std::vector<int> bits(static_cast<std::size_t>(poly.order), 1);  // the seed, oldest first
  for (int n = 0; n < 100000; ++n) {
    int expected = 0;
    for (const int stage : poly.stages) expected ^= bits[bits.size() - static_cast<std::size_t>(stage)];
    const int bit = prbs.Next();
    ASSERT_EQ(bit, expected) << "PRBS" << poly.order << " bit " << n;
    bits.push_back(bit);
  }
}

TEST_P(PrbsTest, HasMaximalLengthWhereAPeriodIsAffordable) {
  const Polynomial& poly = GetParam();
  if (poly.order > 15) GTEST_SKIP() << "period too long to walk in a unit test";
  const long period = (1L << poly.order) - 1;
  Prbs prbs(poly.order);
  // Every non-zero word of `order` bits appears exactly once per period.
  std::vector<int> seen(static_cast<std::size_t>(period + 1), 0);
  unsigned word = (1u << poly.order) - 1;  // the seed
  long ones = 0;
  for (long n = 0; n < period; ++n) {
    const int bit = prbs.Next();
    ones += bit;
    word = ((word << 1) | static_cast<unsigned>(bit)) & ((1u << poly.order) - 1);
    ++seen[word];
  }
  EXPECT_EQ(seen[0], 0);
  for (long w = 1; w <= period; ++w) ASSERT_EQ(seen[static_cast<std::size_t>(w)], 1) << w;
  EXPECT_EQ(ones, 1L << (poly.order - 1));  // one more 1 than 0 per period
  EXPECT_EQ(word, (1u << poly.order) - 1);  // back at the seed
}

INSTANTIATE_TEST_SUITE_P(Orders, PrbsTest, ::testing::ValuesIn(kPolynomials),
                         [](const ::testing::TestParamInfo<Polynomial>& p) {
                           return "PRBS" + std::to_string(p.param.order);
                         });

TEST(PrbsOrders, OnlyTheListedOrdersAreSupported) {
  for (int order = 1; order <= 32; ++order) {
    const bool listed = order == 7 || order == 9 || order == 11 || order == 13 || order == 15 ||
                        order == 20 || order == 23 || order == 31;
    EXPECT_EQ(Prbs_Supported(order), listed) << order;
  }
}

}  // namespace
}  // namespace corvane::amisim
