// Strict base64 (standard alphabet, '=' padding, no line breaks): the text form of the
// encrypted text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"

namespace tvk::reader {

// Checks `text` and, when `bytes` is not null, decodes it into `*bytes` (replacing its
// content). Accepts only the 64 letters of the standard alphabet, a length that is a multiple
// of 4, '=' only as the last one or two characters, and zero bits in the unused low bits of
// the last letter before padding; the empty text decodes to nothing.
// Returns true when accepted. Otherwise returns false, leaves `*bytes` unspecified and
// sets `*bad_index` (when not null) to the index of the first character that breaks a rule
// (the text's length when the length alone is wrong). When memory for `*bytes` runs out,
// returns false, leaves `*bad_index` alone and fills `*error` (when not null) with
// Failure::kOutOfMemory; `*error` is touched in no other case. Never throws.
bool DecodeBase64(std::string_view text, std::string *bytes, std::size_t *bad_index,
                  Error *error = nullptr) noexcept;

}  // namespace tvk::reader
