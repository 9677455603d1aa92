// The user identifier's storage: two copies and a sequence count, so that a
// load reads the copy no store is writing (a "latch").
//
// uid is copy 0 and uidSpare copy 1; at rest both hold the current value and
// the count is even. Loads read copy (count & 1). A store, holding the store
// lock, makes the count odd (loads move to copy 1, still the old value),
// writes copy 0, makes the count even again (loads move to copy 0, the new
// value) and writes copy 1. A load copies copy (s & 1) after reading count s
// and keeps the copy if the count still reads s afterwards; otherwise a store
// moved on meanwhile and it tries again.
//
// Why a kept copy is whole. Every byte is written with a release store and
// read with an acquire load, and the count is read and written sequentially
// consistent, so nothing is a data race. Copy p is written only while the
// count has the other parity, after the store that set that parity. A load
// that read s took copy (s & 1) as complete: the writes before s's store
// happen before the load (acquire of s). If it read any byte of a later
// write, that write followed the store of a count past s (a release store
// orders the earlier count before it), so its second read of the count sees
// that count or a later one and it tries again. Stores follow one another
// through the lock (acquire and release), so store n's copy 1 is complete
// before store n + 1 sends loads to it. The count has 64 bits: a load would
// have to stall across 2^64 moves, 2^63 stores, for it to come round to the
// value the load read; 32 bits could, under a load stalled across 2^32 moves
// (minutes of stores without pause), and 64 cost the same on either target.
//
// Why a load ends. An attempt fails only if a store moved the count during
// its copy of 50 bytes: a store that is running, never one that is stalled.
// After kLoadAttemptsAlone failures the load counts itself in uidHeldLoads
// and tries again; a store reads uidHeldLoads before each move of the count
// and, while it is not zero, sleeps (futex) until the loads counted there are
// done. In the single total order of the sequentially consistent operations,
// the load's increment comes before or after each such read: only a move
// whose read came before the increment can still happen, and a store has at
// most one such move pending. So of the next two attempts at most one fails,
// and the load ends within kMaxLoadAttempts attempts, whatever the scheduler
// does. A store that waits can only be kept by counted loads, each at most
// two bounded copies from its end, and no new load fails while it waits.
//
// The atomic builtins compile to plain MOVs on x86-64 (XCHG for the
// sequentially consistent stores); on aarch64 to LDAR/STLR and, built with
// -mno-outline-atomics, LDAXR/STLXR pairs: Armv8.0 code, no helper function
// and no libatomic. The futex calls go through libc's syscall().
#include "bridge/internal/uid_store.h"

#include <limits.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace tvk::bridge::internal {

char uid[TVK_UID_CAPACITY];

UidStoreHook uidStoreHook = nullptr;
UidLoadHook uidLoadHook = nullptr;
UidSleepHook uidSleepHook = nullptr;

namespace {

// Copy 1; copy 0 is uid.
char uidSpare[TVK_UID_CAPACITY];

// Even while loads read uid, odd while they read uidSpare. Atomic builtins
// only, all sequentially consistent.
std::uint64_t uidSequence = 0;

// The store lock: 0 free, 1 held, 2 held with stores asleep on it.
int uidStoreLock = 0;

// Loads that have asked the stores to hold back.
int uidHeldLoads = 0;

// The arguments that the operation reads and no more: six would put one on
// the stack of a variadic call on x86-64, and the frame would no longer be a
// fixed one (the stack-frames stage).
void futexWait(int *word, int value) {
  // Returns at once if *word is no longer value; a wake or a signal ends the
  // sleep too, and every caller checks again. No timeout.
  (void)syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, nullptr);
}

void futexWake(int *word, int count) { (void)syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count); }

void aboutToSleep(UidSleep why) {
  const UidSleepHook hook = __atomic_load_n(&uidSleepHook, __ATOMIC_RELAXED);
  if (hook != nullptr) {
    hook(why);
  }
}

void lockStores() {
  int state = 0;
  if (__atomic_compare_exchange_n(&uidStoreLock, &state, 1, false, __ATOMIC_ACQUIRE,
                                  __ATOMIC_RELAXED)) {
    return;
  }
  // Held: mark it contended and sleep until it is free.
  if (state != 2) {
    state = __atomic_exchange_n(&uidStoreLock, 2, __ATOMIC_ACQUIRE);
  }
  while (state != 0) {
    aboutToSleep(UidSleep::kForTheStoreLock);
    futexWait(&uidStoreLock, 2);
    state = __atomic_exchange_n(&uidStoreLock, 2, __ATOMIC_ACQUIRE);
  }
}

void unlockStores() {
  if (__atomic_exchange_n(&uidStoreLock, 0, __ATOMIC_RELEASE) == 2) {
    futexWake(&uidStoreLock, 1);
  }
}

// Before a move of the count: sleeps while loads have asked to be let be.
void waitForHeldLoads() {
  for (;;) {
    const int held = __atomic_load_n(&uidHeldLoads, __ATOMIC_SEQ_CST);
    if (held == 0) {
      return;
    }
    aboutToSleep(UidSleep::kForHeldLoads);
    futexWait(&uidHeldLoads, held);
  }
}

constexpr unsigned kHalf = TVK_UID_CAPACITY / 2;

void writeBytes(char *copy, const char *text, unsigned from, unsigned to) {
  for (unsigned i = from; i < to; ++i) {
    __atomic_store_n(&copy[i], text[i], __ATOMIC_RELEASE);
  }
}

void readBytes(char *destination, const char *copy, unsigned from, unsigned to) {
  for (unsigned i = from; i < to; ++i) {
    destination[i] = __atomic_load_n(&copy[i], __ATOMIC_ACQUIRE);
  }
}

// In two halves, the hook between them: the loops test nothing but the index.
void writeCopy(char (&copy)[TVK_UID_CAPACITY], const char (&text)[TVK_UID_CAPACITY],
               unsigned number) {
  writeBytes(copy, text, 0, kHalf);
  const UidStoreHook hook = __atomic_load_n(&uidStoreHook, __ATOMIC_RELAXED);
  if (hook != nullptr) {
    hook(number);
  }
  writeBytes(copy, text, kHalf, TVK_UID_CAPACITY);
}

}  // namespace

void StoreUid(const char (&text)[TVK_UID_CAPACITY]) {
  lockStores();
  const std::uint64_t count = __atomic_load_n(&uidSequence, __ATOMIC_RELAXED);  // even: ours alone
  waitForHeldLoads();
  __atomic_store_n(&uidSequence, count + 1, __ATOMIC_SEQ_CST);
  writeCopy(uid, text, 0);
  waitForHeldLoads();
  __atomic_store_n(&uidSequence, count + 2, __ATOMIC_SEQ_CST);
  writeCopy(uidSpare, text, 1);
  unlockStores();
}

unsigned LoadUid(char (&destination)[TVK_UID_CAPACITY]) {
  const UidLoadHook hook = __atomic_load_n(&uidLoadHook, __ATOMIC_RELAXED);
  unsigned attempt = 1;
  for (;; ++attempt) {
    if (attempt == kLoadAttemptsAlone + 1) {
      __atomic_add_fetch(&uidHeldLoads, 1, __ATOMIC_SEQ_CST);
    }
    const std::uint64_t before = __atomic_load_n(&uidSequence, __ATOMIC_SEQ_CST);
    const char *copy = (before & 1U) == 0 ? uid : uidSpare;
    readBytes(destination, copy, 0, kHalf);
    if (hook != nullptr) {
      hook(attempt);
    }
    readBytes(destination, copy, kHalf, TVK_UID_CAPACITY);
    if (__atomic_load_n(&uidSequence, __ATOMIC_SEQ_CST) == before) {
      break;
    }
  }
  if (attempt > kLoadAttemptsAlone) {
    if (__atomic_sub_fetch(&uidHeldLoads, 1, __ATOMIC_SEQ_CST) == 0) {
      futexWake(&uidHeldLoads, INT_MAX);
    }
  }
  return attempt;
}

}  // namespace tvk::bridge::internal
