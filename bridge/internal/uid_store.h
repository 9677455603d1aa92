// The user identifier's storage, safe for any threads at once: setUid writes
// it on whatever thread the app calls, while request tokens read it on others.
//
// Contract: a load gives one whole value that a store put there (or the empty
// text of the load state), never a mix of two, and no access is a data race.
// A load never waits for a store: it reads the copy that no store is writing,
// and however the threads are scheduled it returns within a bounded number of
// attempts (kMaxLoadAttempts) of copying 50 bytes, making no blocking call. A
// store waits only for another store, and, rarely, for a load that met stores
// kLoadAttemptsAlone times in a row to end its last two attempts; it then
// sleeps in the kernel rather than spin, so that the thread it waits for gets
// the processor. Neither function allocates, calls the host or holds a lock
// across a call. `uid` holds the current value whenever no store runs.
#ifndef TVK_BRIDGE_INTERNAL_UID_STORE_H
#define TVK_BRIDGE_INTERNAL_UID_STORE_H

#include "tvk/player.h"

namespace tvk::bridge::internal {

// The user identifier: process-wide, empty at load. Read and written only
// through LoadUid and StoreUid, which keep it safe on any threads; a plain
// access beside them would race a store.
extern char uid[TVK_UID_CAPACITY];

// Attempts a load makes before it asks the stores to hold back for it.
constexpr unsigned kLoadAttemptsAlone = 4;
// The most attempts a load makes: two more once the stores hold back.
constexpr unsigned kMaxLoadAttempts = kLoadAttemptsAlone + 2;

// Makes all TVK_UID_CAPACITY bytes of `text` the user identifier, as one
// change. `text` must end with a NUL within the buffer; bytes after the NUL
// are stored too (zeros, so that nothing of a longer old value stays behind).
void StoreUid(const char (&text)[TVK_UID_CAPACITY]);

// Copies the user identifier, all TVK_UID_CAPACITY bytes, into
// `destination`. Returns the attempts it took, 1 to kMaxLoadAttempts.
unsigned LoadUid(char (&destination)[TVK_UID_CAPACITY]);

// Why a store is about to sleep in the kernel.
enum class UidSleep {
  kForTheStoreLock,  // another store holds the store lock
  kForHeldLoads,     // loads have asked the stores to hold back
};

// For tests only; null in the library, which then pays one test of a pointer
// a call (a sleep hook: only where the store sleeps anyway). Called on the
// storing or loading thread: by a store halfway through its write of copy 0
// (`uid`) and of copy 1, with the copy's number; by a load halfway through
// each attempt's copy, with the attempt's number (from 1); by a store just
// before each sleep in the kernel, with the reason. A store or load hook may
// block: a store held there shows what a load does beside a store that is not
// running, a load held there one that lost the processor mid-copy.
using UidStoreHook = void (*)(unsigned copy);
using UidLoadHook = void (*)(unsigned attempt);
using UidSleepHook = void (*)(UidSleep why);
extern UidStoreHook uidStoreHook;
extern UidLoadHook uidLoadHook;
extern UidSleepHook uidSleepHook;

}  // namespace tvk::bridge::internal

#endif  // TVK_BRIDGE_INTERNAL_UID_STORE_H
