// The user identifier's storage: a sequence-counted copy. A store makes the
// count odd, writes the whole buffer and makes the count even again; a load
// copies the buffer between two reads of the same even count, and copies
// again when the count moved.
//
// Every byte is written with a release store and read with an acquire load,
// so no access is a data race, and a load that read any byte of a store's
// copy then reads that store's odd count (or a later one) and starts again.
// Stores take turns through a compare-and-swap of the count. These compile
// to plain MOVs on x86-64; on aarch64 to LDARB/STLRB and, built with
// -mno-outline-atomics, an LDAXR/STXR pair: Armv8.0 code, no helper
// function and no libatomic.
#include "internal/uid_store.h"

#include <sched.h>

extern "C" {
char uid[TVK_UID_CAPACITY];
}

namespace tvk::bridge::internal {
namespace {

// Even while uid holds a whole value, odd while a store writes it. Read and
// written with atomic builtins only. It wraps after 2^31 stores; a load would
// have to stall across all of them to be misled.
unsigned uidSequence = 0;

}  // namespace

void StoreUid(const char (&text)[TVK_UID_CAPACITY]) {
  unsigned count = __atomic_load_n(&uidSequence, __ATOMIC_RELAXED);
  for (;;) {
    if ((count & 1U) == 0 && __atomic_compare_exchange_n(&uidSequence, &count, count + 1, true,
                                                         __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
      break;
    }
    if ((count & 1U) != 0) {
      sched_yield();  // another store is copying its 50 bytes
      count = __atomic_load_n(&uidSequence, __ATOMIC_RELAXED);
    }
  }
  for (unsigned i = 0; i < TVK_UID_CAPACITY; ++i) {
    __atomic_store_n(&uid[i], text[i], __ATOMIC_RELEASE);
  }
  __atomic_store_n(&uidSequence, count + 2, __ATOMIC_RELEASE);
}

void LoadUid(char (&destination)[TVK_UID_CAPACITY]) {
  for (;;) {
    const unsigned before = __atomic_load_n(&uidSequence, __ATOMIC_ACQUIRE);
    if ((before & 1U) != 0) {
      sched_yield();  // a store is copying its 50 bytes
      continue;
    }
    for (unsigned i = 0; i < TVK_UID_CAPACITY; ++i) {
      destination[i] = __atomic_load_n(&uid[i], __ATOMIC_ACQUIRE);
    }
    if (__atomic_load_n(&uidSequence, __ATOMIC_RELAXED) == before) {
      return;
    }
  }
}

}  // namespace tvk::bridge::internal
