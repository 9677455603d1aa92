#include "tvk/reader/send_time.h"

#include <gtest/gtest.h>

#include <random>

#include "token_maker.h"

namespace tvk::reader {
namespace {

TEST(SendTime, PicksTheNearestInstant) {
  struct Case {
    std::uint32_t low24;
    std::int64_t now;
    std::int64_t sent;
  };
  const Case cases[] = {
      {0x5E1000, 1600000000, 1600000000},  // same second
      {0x5E1000, 1600000012, 1600000000},  // a little earlier
      {0x5E100C, 1600000000, 1600000012},  // a little later (clock skew)
      {0xFFFFFF, 0x13000002, 0x12FFFFFF},  // prefix before the 24-bit wrap
      {0x000001, 0x12FFFFFE, 0x13000001},  // prefix after the 24-bit wrap
      {0x800000, 0, -0x800000},            // exactly half way: the past wins
      {0x7FFFFF, 0, 0x7FFFFF},             // just short of half way ahead
      {0x800001, 0, -0x7FFFFF},            // just short of half way behind
      {0xFFFFFF, -1, -1},                  // before the epoch
      {0x123456, kMaxReferenceSeconds, kMaxReferenceSeconds + 0x123456},  // at the bound
      {0xEDCBAA, kMaxReferenceSeconds, kMaxReferenceSeconds - 0x123456},
      {0x1000000 | 0x5E1000, 1600000000, 1600000000},  // bits above 24 ignored
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.low24) + " near " + std::to_string(c.now));
    SendTime t;
    ASSERT_TRUE(ReconstructSendTime(c.low24, c.now, &t));
    EXPECT_EQ(t.seconds, c.sent);
    EXPECT_EQ(t.offset, c.sent - c.now);
  }
}

TEST(SendTime, RefusesReferencesThatCouldOverflow) {
  SendTime t{7, 7};
  EXPECT_FALSE(ReconstructSendTime(0, kMaxReferenceSeconds + 1, &t));
  EXPECT_FALSE(ReconstructSendTime(0, -kMaxReferenceSeconds - 1, &t));
  EXPECT_FALSE(ReconstructSendTime(0, INT64_MIN, &t));
  EXPECT_EQ(t.seconds, 7);
}

// Any send time within the window around the reference comes back exactly.
TEST(SendTime, RecoversEveryInstantWithinTheWindow) {
  const std::uint64_t seed = testing::TestSeed();
  SCOPED_TRACE("TVK_TEST_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<std::int64_t> nows(-(std::int64_t{1} << 40), std::int64_t{1} << 40);
  std::uniform_int_distribution<std::int64_t> offsets(-(1 << 23), (1 << 23) - 1);
  for (int i = 0; i < 10000; ++i) {
    const std::int64_t now = nows(rng);
    const std::int64_t sent = now + offsets(rng);
    SendTime t;
    ASSERT_TRUE(ReconstructSendTime(static_cast<std::uint32_t>(sent & 0xFFFFFF), now, &t));
    ASSERT_EQ(t.seconds, sent) << "now " << now;
  }
}

}  // namespace
}  // namespace tvk::reader
