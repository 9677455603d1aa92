// The user identifier's storage (uid of tvk/player.h), safe for any threads
// at once: setUid writes it on whatever thread the app calls, while request
// tokens read it on others.
//
// Contract: a load gives one whole value that a store put there (or the empty
// text of the load state), never a mix of two, and no access is a data race.
// Neither function allocates, calls the host or holds a lock across a call:
// a load that meets a store in progress, and a store that meets another,
// waits (yielding the processor) for that one copy of 50 bytes to end.
#ifndef TVK_BRIDGE_INTERNAL_UID_STORE_H
#define TVK_BRIDGE_INTERNAL_UID_STORE_H

#include "tvk/player.h"

namespace tvk::bridge::internal {

// Makes all TVK_UID_CAPACITY bytes of `text` the user identifier, as one
// change. `text` must end with a NUL within the buffer; bytes after the NUL
// are stored too (zeros, so that nothing of a longer old value stays behind).
void StoreUid(const char (&text)[TVK_UID_CAPACITY]);

// Copies the user identifier, all TVK_UID_CAPACITY bytes, into `destination`.
void LoadUid(char (&destination)[TVK_UID_CAPACITY]);

}  // namespace tvk::bridge::internal

#endif  // TVK_BRIDGE_INTERNAL_UID_STORE_H
