// Strict base64 (standard alphabet, '=' padding, no line breaks): the text form of the
// encrypted text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tvk::reader {

// Checks `text` and, when `bytes` is not null, decodes it into `*bytes` (replacing its
// content). Accepts only the 64 letters of the standard alphabet, a length that is a multiple
// of 4, '=' only as the last one or two characters, and zero bits in the unused low bits of
// the last letter before padding; the empty text decodes to nothing.
// Returns true when accepted. Otherwise returns false, leaves `*bytes` unspecified and
// sets `*bad_index` (when not null) to the index of the first character that breaks a rule
// (the text's length when the length alone is wrong).
bool DecodeBase64(std::string_view text, std::string *bytes, std::size_t *bad_index);

}  // namespace tvk::reader
