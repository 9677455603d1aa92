// The user identifier's storage on its own, no JVM: what a load gives back; a load beside a
// store held in the middle of its copy; a store beside a load that has asked the stores to
// hold back, which must wait for that load and be woken at its end; a store asleep on the
// store lock, which the unlock must wake; on one core, a load that loses the core in the
// middle of every attempt while a store runs; stores of two very different values raced
// against loads on other threads (also run under ThreadSanitizer, label tsan).
//
// A store that nobody wakes sleeps for ever: the tests wait for a store's end, or for its
// next step, for at most kWakeBound, so that a lost wake-up fails at once instead of hanging.
#include "bridge/internal/uid_store.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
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
using tvk::bridge::internal::UidSleep;
using tvk::bridge::internal::uidSleepHook;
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

// How long a store that is due to go on may take to do so. A woken store runs again within
// microseconds (milliseconds under an emulator or a sanitizer); one that nobody wakes sleeps
// for ever.
constexpr std::chrono::seconds kWakeBound{10};

// A store that was never woken holds the store lock or sleeps with a hook that points into
// a finished test: no later store in this program could be trusted to end. Says what was
// lost and ends the program at once.
[[noreturn]] void Lost(const std::string &what) {
  ADD_FAILURE() << what << " within " << kWakeBound.count() << " s: a wake-up that never came";
  std::fflush(stdout);
  std::_Exit(1);
}

// The scheduler's state of thread `tid` of this process ('R' running, 'S' asleep, ...), the
// field after the command name in /proc/self/task/TID/stat.
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

// LoadUid(seen) on a thread of its own, waited for with the bound: a load that waits for a
// store that is not running would hang the test instead of failing it.
unsigned LoadWithin(Value &seen) {
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;
  unsigned attempts = 0;
  std::thread load([&] {
    const unsigned took = LoadUid(seen.bytes);
    const std::lock_guard<std::mutex> hold(lock);
    attempts = took;
    ended = true;
    changed.notify_all();
  });
  std::unique_lock<std::mutex> hold(lock);
  if (!changed.wait_for(hold, kWakeBound, [&] { return ended; })) {
    Lost("the load did not end");
  }
  hold.unlock();
  load.join();
  return attempts;
}

// What a watched store did, in the order its hooks saw it.
enum class Step {
  kCopy0,           // in the middle of writing copy 0
  kCopy1,           // in the middle of writing copy 1
  kSleepsForLock,   // about to sleep until the store lock is free
  kSleepsForLoads,  // about to sleep until the loads that asked it to hold back are done
};

std::string Name(Step step) {
  switch (step) {
    case Step::kCopy0:
      return "writes copy 0";
    case Step::kCopy1:
      return "writes copy 1";
    case Step::kSleepsForLock:
      return "sleeps for the lock";
    case Step::kSleepsForLoads:
      return "sleeps for held loads";
  }
  return "?";
}

std::string Names(const std::vector<Step> &steps) {
  std::string out;
  for (Step s : steps) {
    out += (out.empty() ? "" : ", ") + Name(s);
  }
  return out;
}

// A store on a thread of its own whose steps the hooks record: a test waits for its next
// step, may hold it in the middle of a copy, sees it asleep in the kernel, and waits for its
// end, each with the bound. The hooks act only on a watched store's thread.
class WatchedStore {
 public:
  static constexpr int kNoHold = -1;

  // Starts storing `value`; held in the middle of copy `hold_at` until Release().
  WatchedStore(const Value &value, int hold_at)
      : value_(value), hold_at_(hold_at), thread_([this] { Run(); }) {}
  ~WatchedStore() { thread_.join(); }
  WatchedStore(const WatchedStore &) = delete;
  WatchedStore &operator=(const WatchedStore &) = delete;

  static void InstallHooks() {
    uidStoreHook = [](unsigned copy) {
      if (watched_ != nullptr) {
        watched_->Record(copy == 0 ? Step::kCopy0 : Step::kCopy1);
      }
    };
    uidSleepHook = [](UidSleep why) {
      if (watched_ != nullptr) {
        watched_->Record(why == UidSleep::kForTheStoreLock ? Step::kSleepsForLock
                                                           : Step::kSleepsForLoads);
      }
    };
  }

  // The step after the last one this returned.
  Step NextStep() {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, kWakeBound, [this] { return steps_.size() > taken_; })) {
      Lost("the store took no step after \"" + Names(steps_) + "\"");
    }
    return steps_[taken_++];
  }

  void WaitUntilHeld() {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, kWakeBound, [this] { return held_; })) {
      Lost("the store did not reach the middle of copy " + std::to_string(hold_at_));
    }
  }

  void Release() {
    const std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    changed_.notify_all();
  }

  // After a sleep step: waits until the thread sleeps in the kernel, so that whatever is to
  // wake it comes after it went to sleep, not before (when the sleep would end at once).
  void WaitUntilAsleep() {
    const auto deadline = std::chrono::steady_clock::now() + kWakeBound;
    while (ThreadState(tid_) != 'S') {
      if (std::chrono::steady_clock::now() > deadline) {
        Lost("the store that was to sleep did not");
      }
      std::this_thread::yield();
    }
  }

  void WaitForEnd() {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, kWakeBound, [this] { return ended_; })) {
      Lost("the store after \"" + Names(steps_) + "\" did not end");
    }
  }

  std::vector<Step> Steps() {
    const std::lock_guard<std::mutex> hold(lock_);
    return steps_;
  }

 private:
  void Run() {
    watched_ = this;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      tid_ = static_cast<pid_t>(syscall(SYS_gettid));
    }
    StoreUid(value_.bytes);
    watched_ = nullptr;
    const std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    changed_.notify_all();
  }

  void Record(Step step) {
    std::unique_lock<std::mutex> hold(lock_);
    steps_.push_back(step);
    changed_.notify_all();
    const bool hold_here =
        (step == Step::kCopy0 && hold_at_ == 0) || (step == Step::kCopy1 && hold_at_ == 1);
    if (hold_here) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(hold, [this] { return released_; });
    }
  }

  static thread_local WatchedStore *watched_;

  const Value value_;
  const int hold_at_;
  std::mutex lock_;
  std::condition_variable changed_;
  pid_t tid_ = 0;
  std::vector<Step> steps_;
  std::size_t taken_ = 0;
  bool held_ = false;
  bool released_ = false;
  bool ended_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

thread_local WatchedStore *WatchedStore::watched_ = nullptr;

class UidStore : public ::testing::Test {
 protected:
  void SetUp() override { WatchedStore::InstallHooks(); }
  void TearDown() override {
    uidStoreHook = nullptr;
    uidSleepHook = nullptr;
    uidLoadHook = nullptr;
  }
};

TEST_F(UidStore, LoadGivesTheLastStoreWhole) {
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

// A store held halfway through a copy, as a store that lost the processor there: a load
// beside it returns at its first attempt, with the old value while copy 0 is half written,
// the new one while copy 1 is.
TEST_F(UidStore, AStoreHeldMidCopyKeepsNoLoadWaiting) {
  struct Case {
    int copy;             // the copy the store is held in
    const Value *expect;  // what the load beside it gives
  };
  const Case cases[] = {{0, &kLong}, {1, &kShort}};
  for (const Case &c : cases) {
    SCOPED_TRACE("held in copy " + std::to_string(c.copy));
    StoreUid(kLong.bytes);
    WatchedStore store(kShort, c.copy);
    store.WaitUntilHeld();
    Value seen("");
    EXPECT_EQ(LoadWithin(seen), 1U);
    EXPECT_TRUE(seen == *c.expect) << Show(seen.bytes);
    store.Release();
    store.WaitForEnd();
    EXPECT_EQ(LoadUid(seen.bytes), 1U);
    EXPECT_TRUE(seen == kShort) << Show(seen.bytes);
  }
}

// A load that meets a whole store in each of its first attempts asks the stores to hold back
// after kLoadAttemptsAlone of them and ends at its next attempt. A store beside it waits,
// asleep, until that load is done, whether it starts once the load has asked (it holds back
// before its first move of the count) or is in the middle of copy 0 then (before its
// second), and the load's end wakes it. The store is seen asleep in the kernel before the
// load ends, so that a load that forgets to wake it leaves it asleep every time.
struct HoldBackCase {
  const char *name;
  unsigned starts_in;       // the load's attempt in whose middle the store starts
  std::vector<Step> steps;  // what the store does
  const Value *loaded;      // what the load gives
  const Value *stored;      // what the store stores
};
const HoldBackCase *gHoldBack = nullptr;
std::unique_ptr<WatchedStore> gBeside;

TEST_F(UidStore, AStoreBesideALoadThatAskedToBeLetBeWaitsAndIsWoken) {
  constexpr unsigned kAsks = kLoadAttemptsAlone + 1;  // the attempt in which the load asks
  // The stores in the load's first attempts alternate, kLong in odd ones: the load gives the
  // last one's value, or, beside a store in copy 0, the one's before.
  static_assert(kLoadAttemptsAlone % 2 == 0, "the last store in the first attempts is kShort");
  const HoldBackCase cases[] = {
      {"started once the load asked",
       kAsks,
       {Step::kSleepsForLoads, Step::kCopy0, Step::kCopy1},
       &kShort,
       &kLong},
      {"in copy 0 when the load asked",
       kAsks - 1,
       {Step::kCopy0, Step::kSleepsForLoads, Step::kCopy1},
       &kLong,
       &kShort},
  };
  for (const HoldBackCase &c : cases) {
    SCOPED_TRACE(c.name);
    StoreUid(kShort.bytes);
    gHoldBack = &c;
    uidLoadHook = [](unsigned attempt) {
      const HoldBackCase &now = *gHoldBack;
      if (attempt < now.starts_in) {
        StoreUid((attempt % 2 == 1 ? kLong : kShort).bytes);  // moves the count twice
        return;
      }
      if (attempt == now.starts_in) {
        const bool in_copy0 = now.starts_in < kAsks;
        gBeside = std::make_unique<WatchedStore>(*now.stored, in_copy0 ? 0 : WatchedStore::kNoHold);
        if (in_copy0) {
          gBeside->WaitUntilHeld();  // the count moved once: this attempt fails
          EXPECT_EQ(Name(gBeside->NextStep()), Name(Step::kCopy0));
        }
      }
      if (attempt == kAsks) {
        gBeside->Release();
        const Step step = gBeside->NextStep();
        if (step == Step::kSleepsForLoads) {
          gBeside->WaitUntilAsleep();
        } else {
          ADD_FAILURE() << "the store went on (" << Name(step)
                        << ") while a load that had asked it to hold back was running";
        }
      }
    };
    Value seen("");
    const unsigned attempts = LoadWithin(seen);
    uidLoadHook = nullptr;
    EXPECT_EQ(attempts, kAsks);
    EXPECT_TRUE(seen == *c.loaded) << Show(seen.bytes);
    gBeside->WaitForEnd();
    EXPECT_EQ(Names(gBeside->Steps()), Names(c.steps));
    gBeside.reset();
    EXPECT_EQ(LoadUid(seen.bytes), 1U);
    EXPECT_TRUE(seen == *c.stored) << Show(seen.bytes);
  }
}

// A store that finds the store lock taken sleeps on it; the store holding it wakes it as it
// lets the lock go. The sleeper is seen asleep in the kernel before the holder goes on, so
// that an unlock that forgets the wake-up leaves it asleep every time.
TEST_F(UidStore, AStoreAsleepOnTheLockIsWokenByTheUnlock) {
  StoreUid(kLong.bytes);
  WatchedStore first(kShort, 0);
  first.WaitUntilHeld();
  WatchedStore second(kLong, WatchedStore::kNoHold);
  ASSERT_EQ(Name(second.NextStep()), Name(Step::kSleepsForLock));
  second.WaitUntilAsleep();
  first.Release();
  first.WaitForEnd();
  second.WaitForEnd();
  EXPECT_EQ(Names(second.Steps()), Names({Step::kSleepsForLock, Step::kCopy0, Step::kCopy1}));
  Value seen("");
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
  std::map<unsigned, int> byAttempts;

  void Add(const Value &seen, unsigned attempts) {
    ++count;
    if (!(seen == kLong) && !(seen == kShort)) {
      if (torn++ == 0) {
        firstTorn = Show(seen.bytes);
      }
    }
    mostAttempts = std::max(mostAttempts, attempts);
    ++byAttempts[attempts];
  }
};

// Threads that count their steps and say when they are done, watched by one that stops the
// program if none of them moves on for kWakeBound: a lost wake-up among them fails the test
// instead of hanging it.
class Progress {
 public:
  explicit Progress(int threads) : running_(threads) {}
  void Step() { steps_.fetch_add(1, std::memory_order_relaxed); }
  void Done() {
    const std::lock_guard<std::mutex> hold(lock_);
    --running_;
    changed_.notify_all();
  }
  void WaitForAll() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      const long before = steps_.load(std::memory_order_relaxed);
      if (changed_.wait_for(hold, kWakeBound, [this] { return running_ == 0; })) {
        return;
      }
      if (steps_.load(std::memory_order_relaxed) == before) {
        Lost("no store or load moved on after " + std::to_string(before) + " steps");
      }
    }
  }

 private:
  std::atomic<long> steps_{0};
  std::mutex lock_;
  std::condition_variable changed_;
  int running_;
};

// Writers store the two values in turn while readers load: every load is one of the two,
// all 50 bytes of it, and takes no more attempts than the bound.
TEST_F(UidStore, RacingStoresNeverTearALoad) {
  constexpr int kWriters = 3;
  constexpr int kReaders = 3;
  constexpr int kRounds = 10000;
  StoreUid(kLong.bytes);

  std::vector<Loads> loads(kReaders);
  Progress progress(kWriters + kReaders);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([w, &progress] {
      for (int i = 0; i < kRounds; ++i) {
        StoreUid(((i + w) % 2 == 0 ? kShort : kLong).bytes);
        progress.Step();
      }
      progress.Done();
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&loads, &progress, r] {
      for (int i = 0; i < kRounds; ++i) {
        Value seen("");
        const unsigned attempts = LoadUid(seen.bytes);
        loads[r].Add(seen, attempts);
        progress.Step();
      }
      progress.Done();
    });
  }
  progress.WaitForAll();
  for (std::thread &t : threads) {
    t.join();
  }
  for (const Loads &l : loads) {
    EXPECT_EQ(l.count, kRounds);
    EXPECT_EQ(l.torn, 0) << "torn loads, the first: " << l.firstTorn;
    EXPECT_LE(l.mostAttempts, kMaxLoadAttempts);
  }
}

// The one core, passed between the reader and the writer: each runs until it hands the core
// to the other, then waits until it comes back.
enum class Side { kReader, kWriter };

class Core {
 public:
  // Hands the core to `to` and waits until it comes back (or the run is over).
  void Pass(Side to) {
    std::unique_lock<std::mutex> hold(lock_);
    turn_ = to;
    changed_.notify_all();
    if (!changed_.wait_for(hold, kWakeBound, [&] { return turn_ != to || over_; })) {
      Lost(to == Side::kWriter ? "the writer did not give the core back"
                               : "the reader did not give the core back");
    }
  }
  // Hands the core to `to` without waiting: the caller is about to sleep.
  void Give(Side to) {
    const std::lock_guard<std::mutex> hold(lock_);
    turn_ = to;
    changed_.notify_all();
  }
  void WaitFor(Side side) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, kWakeBound, [&] { return turn_ == side || over_; })) {
      Lost("the core never came");
    }
  }
  void End() {
    const std::lock_guard<std::mutex> hold(lock_);
    over_ = true;
    changed_.notify_all();
  }
  bool Over() {
    const std::lock_guard<std::mutex> hold(lock_);
    return over_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  Side turn_ = Side::kReader;
  bool over_ = false;
};

Core *gCore = nullptr;
thread_local bool tWriter = false;

// One core, a reader and a writer at the same priority. The reader's load loses the core in
// the middle of every attempt's copy, as a load the scheduler preempts there; the writer,
// storing without pause, then runs until it is in the middle of its next copy, where it loses
// the core in turn, as a store preempted there. So every attempt meets a store that moved
// the count: the load asks the stores to hold back after kLoadAttemptsAlone attempts, the
// writer goes to sleep at its next move, and the load ends at its next attempt, whole,
// without ever waiting for the writer to run. A store that skips the hold-back, or a load
// that never asks for it, leaves the load failing until the test stops taking its core
// (after kMaxLoadAttempts).
TEST_F(UidStore, OnOneCoreALoadPreemptedMidCopyEndsOnceTheStoresHoldBack) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &all)) {
    ++cpu;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // This thread is the reader; the writer started below inherits its mask.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

  constexpr int kLoads = 500;
  StoreUid(kLong.bytes);
  Core core;
  gCore = &core;
  uidLoadHook = [](unsigned attempt) {
    if (attempt <= kMaxLoadAttempts) {
      gCore->Pass(Side::kWriter);
    }
  };
  uidStoreHook = [](unsigned) {
    if (tWriter) {
      gCore->Pass(Side::kReader);
    }
  };
  uidSleepHook = [](UidSleep) {
    if (tWriter) {
      gCore->Give(Side::kReader);
    }
  };
  long stores = 0;
  std::thread writer([&] {
    tWriter = true;
    gCore->WaitFor(Side::kWriter);
    for (long i = 0; !gCore->Over(); ++i) {
      StoreUid((i % 2 == 0 ? kShort : kLong).bytes);
      ++stores;
    }
  });
  Loads loads;
  for (int i = 0; i < kLoads; ++i) {
    Value seen("");
    const unsigned attempts = LoadUid(seen.bytes);
    loads.Add(seen, attempts);
  }
  core.End();
  writer.join();
  uidLoadHook = nullptr;
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);

  std::string spread;
  for (const auto &[attempts, count] : loads.byAttempts) {
    spread += " " + std::to_string(count) + " in " + std::to_string(attempts);
  }
  EXPECT_EQ(loads.torn, 0) << "torn loads, the first: " << loads.firstTorn;
  EXPECT_LE(loads.mostAttempts, kMaxLoadAttempts) << spread;
  EXPECT_EQ(loads.byAttempts[kLoadAttemptsAlone + 1], kLoads)
      << "every load meets a moved count until it asks, then none:" << spread;
  std::printf("[ one core ] %d loads, each preempted in every attempt, beside %ld stores:%s\n",
              loads.count, stores, spread.c_str());
}

}  // namespace
