// The user identifier's storage on its own, no JVM: what a load gives back, and
// stores of two very different values raced against loads on other threads
// (also run under ThreadSanitizer, label tsan).
#include "internal/uid_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using tvk::bridge::internal::LoadUid;
using tvk::bridge::internal::StoreUid;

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

TEST(UidStore, LoadGivesTheLastStoreWhole) {
  const std::string texts[] = {std::string(49, 'u'), "short", "", "\xC3\xA9t\xC3\xA9", "x"};
  for (const std::string &text : texts) {
    SCOPED_TRACE(text);
    const Value stored(text);
    StoreUid(stored.bytes);
    Value loaded("");
    std::memset(loaded.bytes, '#', sizeof loaded.bytes);
    LoadUid(loaded.bytes);
    // All 50 bytes: nothing of the longer value before stays behind.
    EXPECT_TRUE(loaded == stored) << Show(loaded.bytes);
  }
}

// Writers store two values that differ in every byte up to the longer one's NUL,
// in turn, while readers load: every load is one of the two, all 50 bytes of it.
TEST(UidStore, RacingStoresNeverTearALoad) {
  const Value a(std::string(49, 'a'));
  const Value b(std::string(17, 'Z'));
  constexpr int kWriters = 3;
  constexpr int kReaders = 3;
  constexpr int kRounds = 10000;
  StoreUid(a.bytes);

  std::atomic<int> torn{0};
  std::vector<std::string> first_torn(kReaders);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        StoreUid(((i + w) % 2 == 0 ? b : a).bytes);
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      for (int i = 0; i < kRounds; ++i) {
        Value seen("");
        LoadUid(seen.bytes);
        if (!(seen == a) && !(seen == b)) {
          if (torn.fetch_add(1) == 0) {
            first_torn[r] = Show(seen.bytes);
          }
        }
      }
    });
  }
  for (std::thread &t : threads) {
    t.join();
  }
  std::string shown;
  for (const std::string &s : first_torn) {
    shown += s;
  }
  EXPECT_EQ(torn.load(), 0) << "torn loads, the first: " << shown;
}

}  // namespace
