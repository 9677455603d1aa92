// The steps of reading one token, shared by ReadToken and SharedReader::Read so that both
// give the same result for the same token: only the way of decrypting differs.
#pragma once

#include <cstdint>
#include <string_view>

#include "reader/internal/sha256_id.h"
#include "tvk/reader/token_reader.h"

namespace tvk::reader::internal {

// Where every reading of `token` starts: empty, but for the token's length and `now`
// within the range a reference may take.
inline void StartReading(std::string_view token, std::int64_t now, Reading *reading) {
  if (now > kMaxReferenceSeconds) now = kMaxReferenceSeconds;
  if (now < -kMaxReferenceSeconds) now = -kMaxReferenceSeconds;
  *reading = Reading{};
  reading->token_chars = token.size();
  reading->now = now;
}

// ReadToken's contract (token_reader.h); `decrypt` is null when no key is given, else
// called as (*decrypt)(encrypted_text, &plaintext, &key_id, error) with RequestKey::Decrypt's
// contract, setting `key_id` to the id() of the key that decrypted the text, except that it
// may throw std::bad_alloc for a refused allocation, which passes through to the caller's
// guard (`*reading` is then unspecified). The other steps report a refused allocation as
// Failure::kOutOfMemory themselves, and nothing here allocates besides them.
template <typename Decrypt>
Failure ReadSteps(std::string_view token, std::int64_t now, Decrypt *decrypt, Reading *reading,
                  Error *error) {
  StartReading(token, now, reading);
  if (!UnpackToken(token, &reading->layout, error)) return error->failure;
  ReconstructSendTime(reading->layout.time_low24, reading->now, &reading->sent);
  if (decrypt != nullptr) {
    if (!(*decrypt)(reading->layout.encrypted_text, &reading->plaintext, &reading->key_id, error)) {
      return error->failure;
    }
    if (!ParseRequestPlaintext(reading->plaintext, &reading->fields, error)) {
      return error->failure;
    }
    reading->decrypted = true;
  }
  // Last, so that only a token that reads pays for its identity.
  if (!Sha256Id(reading->layout.encrypted_text, &reading->token_id, error)) return error->failure;
  return Failure::kNone;
}

}  // namespace tvk::reader::internal
