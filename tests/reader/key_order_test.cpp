// The order in which a reader of several keys tries them: each key at most once per text,
// the key that read the most of the recent texts first, and an order that follows the
// traffic when it turns.
#include "reader/internal/key_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/seed.h"

namespace tvk::reader::internal {
namespace {

using Counts = std::atomic<std::uint32_t>[kMaxKeys];

std::vector<int> Order(const Counts &reads, std::size_t count) {
  std::uint8_t order[kMaxKeys];
  OrderKeys(reads, count, order);
  return std::vector<int>(order, order + count);
}

TEST(KeyOrder, MostReadsFirstTiesInTheOrderGiven) {
  struct Case {
    std::vector<std::uint32_t> reads;
    std::vector<int> order;
  };
  const Case cases[] = {
      {{0}, {0}},
      {{0, 0, 0}, {0, 1, 2}},
      {{0, 5}, {1, 0}},
      {{3, 9, 3, 1}, {1, 0, 2, 3}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.reads));
    Counts reads = {};
    for (std::size_t i = 0; i < c.reads.size(); ++i) reads[i] = c.reads[i];
    EXPECT_EQ(Order(reads, c.reads.size()), c.order);
  }
}

TEST(KeyOrder, CountsHalveWhenOneReachesTheMark) {
  Counts reads = {};
  reads[0] = 10;
  reads[2] = 7;
  for (std::uint32_t i = 0; i < kHalveReadsAt - 1; ++i) CountRead(reads, 3, 1);
  EXPECT_EQ(reads[1].load(), kHalveReadsAt - 1);
  CountRead(reads, 3, 1);
  EXPECT_EQ(reads[0].load(), 5u);
  EXPECT_EQ(reads[1].load(), kHalveReadsAt / 2);
  EXPECT_EQ(reads[2].load(), 3u);
}

// Each key is tried at most once, in the order, until one reads the text or a try fails;
// the key that read it is counted, and only it.
TEST(KeyOrder, TriesEachKeyOnceUntilOneReads) {
  using T = KeyTry;
  struct Case {
    const char *what;
    std::vector<std::uint32_t> reads;
    std::vector<KeyTry> answers;  // what each key answers
    std::vector<int> tried;       // the keys tried, in order
    bool read;
    std::size_t key;
    std::size_t tried_count;
    std::size_t other_length;
    bool failed;
  };
  const Case cases[] = {
      {"the first reads", {0, 0}, {T::kRead, T::kRead}, {0}, true, 0, 1, 0, false},
      {"the most read first", {1, 4}, {T::kRead, T::kRead}, {1}, true, 1, 1, 0, false},
      {"the second reads", {0, 0}, {T::kRefused, T::kRead}, {0, 1}, true, 1, 2, 0, false},
      {"none reads",
       {2, 0, 1},
       {T::kRefused, T::kRefused, T::kRefused},
       {0, 2, 1},
       false,
       0,
       3,
       0,
       false},
      {"another length passed by",
       {0, 0, 0},
       {T::kOtherLength, T::kRefused, T::kRead},
       {0, 1, 2},
       true,
       2,
       2,
       1,
       false},
      {"no key of that length",
       {0, 0},
       {T::kOtherLength, T::kOtherLength},
       {0, 1},
       false,
       0,
       0,
       2,
       false},
      {"a failure stops",
       {0, 0, 0},
       {T::kRefused, T::kFailed, T::kRead},
       {0, 1},
       false,
       0,
       1,
       0,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Counts reads = {};
    for (std::size_t i = 0; i < c.reads.size(); ++i) reads[i] = c.reads[i];
    std::vector<int> tried;
    const KeysTried result = TryKeys(reads, c.reads.size(), [&](std::size_t k) {
      tried.push_back(static_cast<int>(k));
      return c.answers[k];
    });
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(result.read, c.read);
    if (c.read) {
      EXPECT_EQ(result.key, c.key);
    }
    EXPECT_EQ(result.tried, c.tried_count);
    EXPECT_EQ(result.other_length, c.other_length);
    EXPECT_EQ(result.failed, c.failed);
    for (std::size_t k = 0; k < c.reads.size(); ++k) {
      EXPECT_EQ(reads[k].load(), c.reads[k] + (c.read && k == c.key ? 1 : 0)) << "key " << k;
    }
  }
}

// Traffic of a rotation: the new key's tokens and one in ten of the old key, the old key
// given first. A token then costs 1.1 tries on average, as if the order were known; when
// every token turns to the old key, the old key leads again within some dozens.
TEST(KeyOrder, FollowsTheTraffic) {
  std::mt19937_64 rng(testing::TestSeed());
  Counts reads = {};
  constexpr std::size_t kOld = 0;
  constexpr std::size_t kNew = 1;
  std::size_t tries = 0;
  auto read = [&](std::size_t key) {
    return TryKeys(reads, 2, [&](std::size_t k) {
      ++tries;
      return k == key ? KeyTry::kRead : KeyTry::kRefused;
    });
  };
  constexpr int kTokens = 10000;
  for (int i = 0; i < kTokens; ++i) ASSERT_TRUE(read(rng() % 10 == 0 ? kOld : kNew).read);
  EXPECT_LE(tries, kTokens * 11 / 10 + 100) << "tries for " << kTokens << " tokens";

  int turned_after = 0;
  while (Order(reads, 2).front() != static_cast<int>(kOld)) {
    ASSERT_LT(++turned_after, static_cast<int>(kHalveReadsAt));
    read(kOld);
  }
}

}  // namespace
}  // namespace tvk::reader::internal
