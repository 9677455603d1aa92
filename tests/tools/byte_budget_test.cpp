// The stream's byte budget: buffers counted by the memory they take, a Grow that waits for
// room (or grows alone past the limit), a Close that wakes it.
#include "byte_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace tvk::token_tool {
namespace {

constexpr std::size_t kLimit = 64 << 10;

// Waits, without sleeping, until `budget` has `count` Grow calls waiting for room.
void AwaitWaiting(const ByteBudget &budget, std::size_t count) {
  while (budget.waiting() != count) std::this_thread::yield();
}

// Each step on one buffer of three, one thread: what is counted is each buffer's capacity,
// never the length of the text in it, and Free takes exactly that off again.
TEST(ByteBudget, CountsWhatEachBufferTakes) {
  ByteBudget budget(kLimit);
  std::string buffers[3];
  struct Step {
    int buffer;
    std::size_t grow_to;  // 0: Free it
  };
  const Step steps[] = {
      {0, 100},  {0, 50},  // a buffer that holds enough already is left as it is
      {1, 10},             // text that fits inside the object takes nothing
      {1, 4000}, {2, 30000}, {0, 0}, {0, 20000},
      {2, 0},    {1, 0},     {0, 0}, {0, 0},  // a freed buffer frees nothing again
  };
  std::size_t peak = 0;
  for (const Step &step : steps) {
    std::string &buffer = buffers[step.buffer];
    if (step.grow_to == 0) {
      budget.Free(&buffer);
      EXPECT_EQ(buffer.capacity(), std::string().capacity());
    } else {
      ASSERT_TRUE(budget.Grow(&buffer, step.grow_to));
      EXPECT_GE(buffer.capacity(), step.grow_to);
    }
    std::size_t counted = 0;
    for (const std::string &b : buffers) counted += ByteBudget::Held(b);
    if (counted > peak) peak = counted;
    EXPECT_EQ(budget.held(), counted) << "after buffer " << step.buffer << " to " << step.grow_to;
  }
  EXPECT_EQ(budget.held(), 0u);
  EXPECT_EQ(budget.peak(), peak);
  EXPECT_EQ(ByteBudget::Held(std::string("short")), 0u);
}

// A buffer that is the only one counted grows past the limit, so that one line always
// fits; beside another it waits until that one is freed, and then counts only itself.
TEST(ByteBudget, GrowsPastTheLimitOnlyAlone) {
  ByteBudget budget(kLimit);
  std::string alone;
  ASSERT_TRUE(budget.Grow(&alone, 3 * kLimit));
  EXPECT_GE(budget.held(), 3 * kLimit);

  std::string other;
  std::atomic<bool> grown{false};
  std::thread grower([&] {
    EXPECT_TRUE(budget.Grow(&other, kLimit / 2));
    grown = true;
  });
  AwaitWaiting(budget, 1);
  EXPECT_FALSE(grown.load());
  budget.Free(&alone);
  grower.join();
  EXPECT_TRUE(grown.load());
  EXPECT_EQ(budget.held(), ByteBudget::Held(other));
  EXPECT_EQ(budget.waiting(), 0u);
}

// Grow waits while the others' bytes and its own would pass the limit, and goes on as soon
// as enough is freed; a buffer that grows again counts its own bytes as its own.
TEST(ByteBudget, WaitsForRoomWithinTheLimit) {
  ByteBudget budget(kLimit);
  std::string held_a;
  std::string held_b;
  ASSERT_TRUE(budget.Grow(&held_a, kLimit / 4));
  ASSERT_TRUE(budget.Grow(&held_b, kLimit / 4));
  std::string line;
  ASSERT_TRUE(budget.Grow(&line, kLimit / 4));  // three quarters counted
  // Growing its own buffer past half the limit needs the room of one other.
  std::atomic<bool> grown{false};
  std::thread grower([&] {
    EXPECT_TRUE(budget.Grow(&line, kLimit / 2 + 1));
    grown = true;
  });
  AwaitWaiting(budget, 1);
  EXPECT_FALSE(grown.load());
  budget.Free(&held_a);
  grower.join();
  EXPECT_TRUE(grown.load());
  EXPECT_EQ(budget.held(), ByteBudget::Held(held_b) + ByteBudget::Held(line));
  EXPECT_LE(budget.peak(), kLimit);
}

// A long line's buffer, freed, is kept (still counted) and given to the next long line,
// its text moved in: the same memory, no new allocation, nothing more counted. A short line
// never gets one; at most kSpares are kept; a Grow that lacks room gives them back rather
// than wait for them.
TEST(ByteBudget, KeepsLongLinesBuffersForTheNext) {
  constexpr std::size_t kLong = ByteBudget::kSpareFrom;
  ByteBudget budget(16 * kLong);
  std::string first;
  ASSERT_TRUE(budget.Grow(&first, 4 * kLong));
  const char *memory = first.data();
  budget.Free(&first);
  EXPECT_EQ(budget.kept(), 4 * kLong);
  EXPECT_EQ(budget.held(), 4 * kLong);

  std::string token;  // a short line: a buffer of its own
  ASSERT_TRUE(budget.Grow(&token, 800));
  EXPECT_NE(token.data(), memory);
  EXPECT_EQ(budget.kept(), 4 * kLong);

  std::string next;  // a line that grows long, as the framing grows one
  ASSERT_TRUE(budget.Grow(&next, 1000));
  next.assign(1000, 'x');
  ASSERT_TRUE(budget.Grow(&next, kLong));
  EXPECT_EQ(next.data(), memory);
  EXPECT_EQ(next, std::string(1000, 'x'));
  EXPECT_EQ(budget.kept(), 0u);
  EXPECT_EQ(budget.held(), 4 * kLong + ByteBudget::Held(token));
  budget.Free(&token);
  budget.Free(&next);

  // More long buffers freed than are kept: the rest are given back.
  std::string lines[ByteBudget::kSpares + 2];
  for (std::string &line : lines) ASSERT_TRUE(budget.Grow(&line, kLong));
  for (std::string &line : lines) budget.Free(&line);
  EXPECT_EQ(budget.held(), budget.kept());
  EXPECT_EQ(budget.kept(), (ByteBudget::kSpares - 1) * kLong + 4 * kLong);
  // One larger than any kept (so grown afresh) takes the place of the smallest kept.
  std::string larger;
  ASSERT_TRUE(budget.Grow(&larger, 5 * kLong));
  budget.Free(&larger);
  EXPECT_EQ(budget.kept(), (ByteBudget::kSpares - 2) * kLong + 9 * kLong);
  EXPECT_EQ(budget.held(), budget.kept());

  // A line that needs more room than the kept buffers leave: as many go as stand in its
  // way, and it grows at once.
  std::string big;
  ASSERT_TRUE(budget.Grow(&big, 15 * kLong));
  EXPECT_EQ(budget.held() - budget.kept(), ByteBudget::Held(big));
  EXPECT_LE(budget.held(), 16 * kLong);
  EXPECT_EQ(budget.waiting(), 0u);
}

// A long line that waits for room takes the buffer of the line freed while it waits, the
// same memory, rather than have it given back and grow afresh.
TEST(ByteBudget, AWaitingLineTakesTheBufferFreedMeanwhile) {
  constexpr std::size_t kLong = ByteBudget::kSpareFrom;
  ByteBudget budget(3 * kLong);
  std::string held[3];
  for (std::string &line : held) ASSERT_TRUE(budget.Grow(&line, kLong));
  const char *memory = held[1].data();
  std::string line;
  std::thread grower([&] { EXPECT_TRUE(budget.Grow(&line, kLong)); });
  AwaitWaiting(budget, 1);
  budget.Free(&held[1]);
  grower.join();
  EXPECT_EQ(line.data(), memory);
  EXPECT_EQ(budget.kept(), 0u);
  EXPECT_EQ(budget.held(), 3 * kLong);
}

// Close wakes a Grow that waits, which then changes nothing, and refuses every later one.
TEST(ByteBudget, CloseWakesAndRefuses) {
  ByteBudget budget(kLimit);
  std::string held;
  ASSERT_TRUE(budget.Grow(&held, kLimit));
  std::string line;
  std::thread grower([&] { EXPECT_FALSE(budget.Grow(&line, kLimit)); });
  AwaitWaiting(budget, 1);
  budget.Close();
  grower.join();
  EXPECT_EQ(ByteBudget::Held(line), 0u);
  EXPECT_EQ(budget.held(), ByteBudget::Held(held));
  budget.Free(&held);
  std::string later;
  EXPECT_FALSE(budget.Grow(&later, 100));
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace tvk::token_tool
