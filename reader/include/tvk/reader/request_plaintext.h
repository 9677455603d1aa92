// Splitting a decrypted request plaintext into its fields.
//
// The plaintext is "uid=%s&content=%s&volume=%f&duration=%d&appid=%s". The content goes in
// unencoded and may hold anything, so the fields are found from both ends: the uid holds no
// '&' or '=', so the first '&' ends it; volume, duration and appid hold no '&', so the last
// three '&' start them. Whatever lies between is the content, which thus cannot forge a field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"

namespace tvk::reader {

// The five values of a request.
struct RequestFields {
  std::string uid;            // user identifier, bytes as sent; holds no '&' or '='
  std::string content;        // content text, bytes as sent (modified UTF-8 from the host)
  std::string volume_text;    // the volume as printed: "-?D+.DDDDDD", "inf", "-inf", "nan", "-nan"
  double volume = 0;          // the volume's value (infinite or NaN for those texts)
  std::int32_t duration = 0;  // the duration
  std::string appid;          // application identifier: letters, digits, '_' and '.' only
};

// Parses `plaintext`. The volume must look as "%f" prints a finite value (optional '-', digits
// without a leading zero unless the only one, '.', six digits) or be "inf"/"nan" with an
// optional '-'; the duration must look as "%d" prints a signed 32-bit value (no '+', no
// leading zero, no "-0"); the appid may be empty.
// On success fills `*fields` and returns true. Otherwise returns false and fills `*error`
// with Failure::kPlaintext, a message and the byte offset of the first bad byte. When memory
// runs out returns false with Failure::kOutOfMemory and leaves `*fields` alone. Never throws.
// `fields` and `error` must not be null.
bool ParseRequestPlaintext(std::string_view plaintext, RequestFields *fields,
                           Error *error) noexcept;

}  // namespace tvk::reader
