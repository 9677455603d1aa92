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
