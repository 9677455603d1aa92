// The user identifier's storage on its own, no JVM: what a load gives back; a load beside a
// store held in the middle of its copy; a load that keeps meeting stores; stores of two very
// different values raced against loads on other threads, on many cores and on one (also run
// under ThreadSanitizer, label tsan).
#include "bridge/internal/uid_store.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using tvk::bridge::internal::kLoadAttemptsAlone;
using tvk::bridge::internal::kMaxLoadAttempts;
using tvk::bridge::internal::LoadUid;
using tvk::bridge::internal::StoreUid;
using tvk::bridge::internal::uid;
using tvk::bridge::internal::uidLoadHook;
using tvk::bridge::internal::uidStoreHook;

struct Value {
  char bytes[TVK_UID_CAPACITY] = {};
  explicit Value(const std::string &text) { std::memcpy(bytes, text.data(), text.size()); }
  bool operator==(const Value &other) const {
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
  }
};

std::string Show(const char (&bytes)[TVK_UID_CAPACITY]) {
  std::string out;
  for (char c : bytes) {
    out += c == '\0' ? '.' : c;
  }
  return out;
}

// Two values that differ in every byte up to the longer one's NUL: a mix shows.
const Value kLong(std::string(49, 'a'));
const Value kShort(std::string(17, 'Z'));

TEST(UidStore, LoadGivesTheLastStoreWhole) {
  const std::string texts[] = {std::string(49, 'u'), "short", "", "\xC3\xA9t\xC3\xA9", "x"};
  for (const std::string &text : texts) {
    SCOPED_TRACE(text);
    const Value stored(text);
    StoreUid(stored.bytes);
    Value loaded("");
    std::memset(loaded.bytes, '#', sizeof loaded.bytes);
    EXPECT_EQ(LoadUid(loaded.bytes), 1U) << "no store ran beside it";
    // All 50 bytes: nothing of the longer value before stays behind.
    EXPECT_TRUE(loaded == stored) << Show(loaded.bytes);
    // uid itself holds the value once the store is over.
    EXPECT_EQ(std::memcmp(uid, stored.bytes, sizeof uid), 0) << Show(uid);
  }
}

// A gate a hook waits at: the hooked thread says it arrived, then waits to be let go.
class Gate {
 public:
  void ArriveAndWait() {
    std::unique_lock<std::mutex> hold(lock_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
  }
  void WaitForArrival() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return arrived_; });
  }
  void Open() {
    const std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

Gate *gGate = nullptr;   // where the store hook waits
unsigned gHeldCopy = 0;  // the copy in whose middle it waits

// A store held halfway through a copy, as a store that lost the processor there: a load
// beside it returns at its first attempt, with the old value while copy 0 is half written,
// the new one while copy 1 is.
TEST(UidStore, AStoreHeldMidCopyKeepsNoLoadWaiting) {
  struct Case {
    unsigned copy;        // the copy the store is held in
    const Value *expect;  // what the load beside it gives
  };
  const Case cases[] = {{0, &kLong}, {1, &kShort}};
  for (const Case &c : cases) {
    SCOPED_TRACE("held in copy " + std::to_string(c.copy));
    StoreUid(kLong.bytes);
    Gate gate;
    gGate = &gate;
    gHeldCopy = c.copy;
    uidStoreHook = [](unsigned copy) {
      if (copy == gHeldCopy) {
        gGate->ArriveAndWait();
      }
    };
    std::thread store([] { StoreUid(kShort.bytes); });
    gate.WaitForArrival();
    Value seen("");
    EXPECT_EQ(LoadUid(seen.bytes), 1U);
    EXPECT_TRUE(seen == *c.expect) << Show(seen.bytes);
    gate.Open();
    store.join();
    uidStoreHook = nullptr;
    EXPECT_EQ(LoadUid(seen.bytes), 1U);
    EXPECT_TRUE(seen == kShort) << Show(seen.bytes);
  }
}

// A load that meets a whole store in every attempt, kLoadAttemptsAlone times, then asks the
// stores to hold back: its next attempt ends it, even with a store started meanwhile, and
// that store goes on once the load is done.
TEST(UidStore, ALoadThatKeepsMeetingStoresEndsWhenTheyHoldBack) {
  StoreUid(kShort.bytes);
  static std::thread *late = nullptr;
  std::thread started;
  late = &started;
  uidLoadHook = [](unsigned attempt) {
    if (attempt <= kLoadAttemptsAlone) {
      StoreUid((attempt % 2 == 1 ? kLong : kShort).bytes);  // moves the count twice
    } else if (attempt == kLoadAttemptsAlone + 1) {
      *late = std::thread([] { StoreUid(kLong.bytes); });
    }
  };
  Value seen("");
  const unsigned attempts = LoadUid(seen.bytes);
  uidLoadHook = nullptr;
  started.join();
  EXPECT_EQ(attempts, kLoadAttemptsAlone + 1);
  // The value of the last store in the hook, kShort for an even count.
  static_assert(kLoadAttemptsAlone % 2 == 0, "the last store in the hook is kShort");
  EXPECT_TRUE(seen == kShort) << Show(seen.bytes);
  EXPECT_EQ(LoadUid(seen.bytes), 1U);
  EXPECT_TRUE(seen == kLong) << Show(seen.bytes);
}

// Readers' results: loads that were neither value, the first of them, and the most
// attempts one took.
struct Loads {
  int torn = 0;
  std::string firstTorn;
  unsigned mostAttempts = 0;
  int count = 0;
  std::chrono::nanoseconds longest{0};
  int overOneMs = 0;

  void Add(const Value &seen, unsigned attempts, std::chrono::nanoseconds took) {
    ++count;
    if (!(seen == kLong) && !(seen == kShort)) {
      if (torn++ == 0) {
        firstTorn = Show(seen.bytes);
      }
    }
    mostAttempts = std::max(mostAttempts, attempts);
    longest = std::max(longest, took);
    overOneMs += took > std::chrono::milliseconds(1) ? 1 : 0;
  }
};

// Writers store the two values in turn while readers load: every load is one of the two,
// all 50 bytes of it, and takes no more attempts than the bound.
TEST(UidStore, RacingStoresNeverTearALoad) {
  constexpr int kWriters = 3;
  constexpr int kReaders = 3;
  constexpr int kRounds = 10000;
  StoreUid(kLong.bytes);

  std::vector<Loads> loads(kReaders);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([w] {
      for (int i = 0; i < kRounds; ++i) {
        StoreUid(((i + w) % 2 == 0 ? kShort : kLong).bytes);
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&loads, r] {
      for (int i = 0; i < kRounds; ++i) {
        Value seen("");
        const unsigned attempts = LoadUid(seen.bytes);
        loads[r].Add(seen, attempts, std::chrono::nanoseconds(0));
      }
    });
  }
  for (std::thread &t : threads) {
    t.join();
  }
  for (const Loads &l : loads) {
    EXPECT_EQ(l.count, kRounds);
    EXPECT_EQ(l.torn, 0) << "torn loads, the first: " << l.firstTorn;
    EXPECT_LE(l.mostAttempts, kMaxLoadAttempts);
  }
}

// One core, a reader and a writer at the same priority, the writer storing without pause
// until the reader is done: every load returns whole. The scheduler may take the core from
// the writer in the middle of a copy at any point; a load never waits for it to come back.
// The longest load is printed (a measure, not a check).
TEST(UidStore, OnOneCoreALoadNeverWaitsForAPreemptedStore) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &all)) {
    ++cpu;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // The threads started below inherit the calling thread's mask.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

  constexpr int kLoads = 20000;
  StoreUid(kLong.bytes);
  std::atomic<bool> done{false};
  long stores = 0;
  std::thread writer([&] {
    for (long i = 0; !done.load(std::memory_order_relaxed); ++i) {
      StoreUid((i % 2 == 0 ? kShort : kLong).bytes);
      ++stores;
    }
  });
  Loads loads;
  std::thread reader([&] {
    for (int i = 0; i < kLoads; ++i) {
      Value seen("");
      const auto start = std::chrono::steady_clock::now();
      const unsigned attempts = LoadUid(seen.bytes);
      loads.Add(seen, attempts, std::chrono::steady_clock::now() - start);
    }
    done = true;
  });
  reader.join();
  writer.join();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);

  EXPECT_EQ(loads.count, kLoads);
  EXPECT_EQ(loads.torn, 0) << "torn loads, the first: " << loads.firstTorn;
  EXPECT_LE(loads.mostAttempts, kMaxLoadAttempts);
  std::printf(
      "[ one core ] %d loads beside %ld stores: longest %.3f ms, %d over 1 ms, at most %u "
      "attempts\n",
      loads.count, stores, std::chrono::duration<double, std::milli>(loads.longest).count(),
      loads.overOneMs, loads.mostAttempts);
}

}  // namespace
