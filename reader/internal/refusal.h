// How the reader's steps end a failed call, as `return Refuse(...)`: the error filled in,
// false returned.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "reader/internal/out_of_memory.h"
#include "tvk/reader/error.h"

namespace tvk::reader::internal {

// Fills `*error` with `failure`, `position` (where in the step's text the fault lies) and
// `message`; returns false.
inline bool Refuse(Error *error, Failure failure, std::size_t position, std::string message) {
  error->failure = failure;
  error->position = position;
  error->message = std::move(message);
  return false;
}

// Refuse at position 0, for the steps whose faults lie in no text of the token (the key,
// the decryption).
inline bool Refuse(Error *error, Failure failure, std::string message) {
  return Refuse(error, failure, 0, std::move(message));
}

// Fills `*error` as SetOutOfMemory does; returns false.
inline bool OutOfMemory(Error *error) noexcept {
  SetOutOfMemory(error);
  return false;
}

}  // namespace tvk::reader::internal
