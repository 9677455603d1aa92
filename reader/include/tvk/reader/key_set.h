// A set of request keys built apart from the reader that will read with it, so that a
// running server rotates its keys without stopping its reads: load and check every key
// here, on any thread, then hand the whole set to SharedReader::Replace, which switches to
// it at once and cannot fail (shared_reader.h).
//
// Thread safety: one object, one thread at a time; distinct objects on any threads.
// No function throws: a refused allocation gives Failure::kOutOfMemory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"
#include "tvk/reader/request_key.h"

namespace tvk::reader {

namespace internal {
struct HeldSet;
}

class KeySet {
 public:
  // No key. Allocates nothing.
  KeySet() noexcept;
  ~KeySet();
  KeySet(KeySet &&other) noexcept;  // `other` is left with no key
  KeySet &operator=(KeySet &&other) noexcept;
  KeySet(const KeySet &) = delete;
  KeySet &operator=(const KeySet &) = delete;

  // Loads a key as RequestKey::LoadPem and LoadPemFile do (kOutOfMemory included, `*file`
  // filled as there) and holds it beside those held, as SharedReader::AddPem and AddPemFile
  // do, with their refusals (Failure::kKey for a key held already, the same id(), and for
  // one past kMaxKeys; a file named as there). On failure nothing changes.
  bool AddPem(std::string_view pem, Error *error) noexcept;
  bool AddPemFile(const std::string &path, Error *error, KeyFile *file = nullptr) noexcept;

  // How many keys are held, and the RequestKey::id() of each in the order they were added
  // (index < key_count()).
  std::size_t key_count() const noexcept;
  const std::string &key_id(std::size_t index) const noexcept;

  // The longest token that a key of the set reads, as SharedReader::longest_token_chars()
  // gives it for a reader holding this set; 0 when none is held.
  std::size_t longest_token_chars() const noexcept;

 private:
  friend class SharedReader;
  internal::HeldSet *set_ = nullptr;  // null while no key is held
};

}  // namespace tvk::reader
