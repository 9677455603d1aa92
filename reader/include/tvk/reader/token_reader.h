// Reading a whole request token: layout, send time and, with a key, the request fields.
// render.h shows the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"
#include "tvk/reader/request_key.h"
#include "tvk/reader/request_plaintext.h"
#include "tvk/reader/send_time.h"
#include "tvk/reader/token_layout.h"

namespace tvk::reader {

// Everything read from one token.
struct Reading {
  std::size_t token_chars = 0;  // length of the token
  TokenLayout layout;           // mask, time prefix, encrypted text
  std::int64_t now = 0;         // the reference instant the send time was placed near
  SendTime sent;                // the reconstructed send time and its offset from `now`
  // The token's identity, set once it is read: "sha256:" and the SHA-256, in lower-case
  // hex, of its encrypted text (the base64 characters). Every token that carries this
  // encrypted text has it, whatever its mask and time prefix, while each encryption makes a
  // new text: what a server that refuses a token it has seen before keys on.
  std::string token_id;
  bool decrypted = false;  // true when a key was given and the fields below are set
  std::string key_id;      // the RequestKey::id() of the key that decrypted the text
  std::string plaintext;   // the decrypted plaintext bytes
  RequestFields fields;    // the plaintext's fields
};

// Reads `token`: UnpackToken, ReconstructSendTime near `now`, then, when `key` is not null,
// Decrypt and ParseRequestPlaintext. Returns Failure::kNone and fills `*reading`, or the
// failing stage's Failure with `*error` filled (and `*reading` filled up to that stage).
// A refused allocation at any stage returns Failure::kOutOfMemory (and `*reading` is then
// unspecified). Never throws.
// The caller keeps |now| <= kMaxReferenceSeconds; a `now` outside is clamped to that range.
// Pointers `reading` and `error` must not be null.
Failure ReadToken(std::string_view token, const RequestKey *key, std::int64_t now, Reading *reading,
                  Error *error) noexcept;

}  // namespace tvk::reader
