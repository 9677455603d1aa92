#include "tvk/reader/token_reader.h"

#include "reader/internal/out_of_memory.h"
#include "reader/internal/read_steps.h"

namespace tvk::reader {

Failure ReadToken(std::string_view token, const RequestKey *key, std::int64_t now, Reading *reading,
                  Error *error) noexcept {
  // Every step, RequestKey::Decrypt too, reports a refused allocation as
  // Failure::kOutOfMemory itself; copying the key's id throws, for the guard here.
  auto decrypt = [key](std::string_view text, std::string *plaintext, std::string *key_id,
                       Error *e) {
    if (!key->Decrypt(text, plaintext, e)) return false;
    *key_id = key->id();
    return true;
  };
  return internal::Guarded(error, Failure::kOutOfMemory, [&] {
    return internal::ReadSteps(token, now, key != nullptr ? &decrypt : nullptr, reading, error);
  });
}

}  // namespace tvk::reader
