// How the key and decryption steps end a failed call, as `return Refuse(...)`: the error
// filled in, false returned.
#pragma once

#include <string>
#include <utility>

#include "internal/out_of_memory.h"
#include "tvk/reader/error.h"

namespace tvk::reader::internal {

// Fills `*error` with `failure`, position 0 and `message`; returns false.
inline bool Refuse(Error *error, Failure failure, std::string message) {
  error->failure = failure;
  error->position = 0;
  error->message = std::move(message);
  return false;
}

// Fills `*error` as SetOutOfMemory does; returns false.
inline bool OutOfMemory(Error *error) noexcept {
  SetOutOfMemory(error);
  return false;
}

}  // namespace tvk::reader::internal
