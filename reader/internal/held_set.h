// A set of keys as a SharedReader reads with it: the keys, the counts that order them, the
// decryption contexts made for them, and how many hold the set. A set is built whole
// (KeySet, or a SharedReader's own Add*) before any Read sees it and never changes while one
// may: a replacement publishes another set, and the old one lives on until the last Read
// that started with it lets go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "reader/internal/oaep_context.h"
#include "tvk/reader/error.h"
#include "tvk/reader/key_limit.h"
#include "tvk/reader/request_key.h"

namespace tvk::reader::internal {

// A decryption context for each key of a set, made at its first try, and the link of the
// set's idle list while nobody uses it.
struct DecryptContext {
  std::unique_ptr<OaepContext> oaep[kMaxKeys];
  DecryptContext *next = nullptr;
};

struct HeldSet {
  HeldSet() noexcept = default;
  ~HeldSet();  // frees the idle contexts (no Read holds the set any more)
  HeldSet(const HeldSet &) = delete;
  HeldSet &operator=(const HeldSet &) = delete;

  RequestKey keys[kMaxKeys];  // the keys, keys[0 .. count)
  std::size_t count = 0;
  // Tokens each key read lately: the order of trying them (reader/internal/key_order.h).
  std::atomic<std::uint32_t> reads[kMaxKeys] = {};
  std::mutex mutex;                // guards `idle`
  DecryptContext *idle = nullptr;  // the contexts no Read holds: giving one back allocates nothing
  // The reader whose set it is (or the KeySet being built), and each Read in flight that
  // started with it; the last to let go frees it.
  std::atomic<std::size_t> holds{1};
};

// Holds `key` beside the keys of `*set`, making the set when `*set` is null. Refuses, with
// Failure::kKey and the set unchanged, a key held already (the same id()) and one past
// kMaxKeys; a refusal names the key file at `path` when it is not null. A refused
// allocation gives Failure::kOutOfMemory. Never throws.
bool KeepKey(HeldSet **set, RequestKey key, const std::string *path, Error *error) noexcept;

// Lets go of one hold on `set` (not null); the last frees it.
void Release(HeldSet *set) noexcept;

// Gives each key of `to` that `from` holds too (by id) the count that `from` has for it,
// so that the order of trying keys keeps what it learned across a replacement.
void CarryReads(const HeldSet &from, HeldSet *to) noexcept;

}  // namespace tvk::reader::internal
