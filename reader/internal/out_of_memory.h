// The one way the reader's public functions turn a refused allocation into a result: its
// own code lets std::bad_alloc travel up to the public entry point, which catches it here.
#pragma once

#include <new>
#include <string>

#include "tvk/reader/error.h"

namespace tvk::reader::internal {

// Fills `*error` (when not null) with Failure::kOutOfMemory, "out of memory" and position
// 0. Allocates nothing: the message fits the inline buffer of every std::string.
void SetOutOfMemory(Error *error) noexcept;

// Returns `work()`; when a std::bad_alloc leaves it, returns `on_failure` and sets `*error`
// as SetOutOfMemory does.
template <typename Result, typename Work>
Result Guarded(Error *error, Result on_failure, Work &&work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc &) {
    SetOutOfMemory(error);
    return on_failure;
  }
}

// The public form of a text that `make()` returns: writes it to `*out` and returns true;
// when a std::bad_alloc leaves `make`, returns false and sets `*error` as SetOutOfMemory
// does.
template <typename Make>
bool GuardedText(std::string *out, Error *error, Make &&make) noexcept {
  return Guarded(error, false, [&] {
    *out = make();
    return true;
  });
}

}  // namespace tvk::reader::internal
