// Taking a request token apart: the mask, the time prefix and the encrypted text.
//
// Token = 32 mask digits followed by the scrambled hex text of the inner text; the inner
// text is a six-digit time prefix followed by the encrypted text (base64). Scrambling
// replaces the hex digit of value v at position p (counted after the mask) by the digit
// (m - v) mod 16, m being the value of mask digit (7p) mod 32; each pair of unscrambled
// digits is a byte XORed with the code of mask character (pair index mod 32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"

namespace tvk::reader {

inline constexpr std::size_t kMaskDigits = 32;  // the mask leads the token
inline constexpr std::size_t kPrefixChars = 6;  // the time prefix: low 24 bits, upper-case hex
inline constexpr std::size_t kMinTokenChars = kMaskDigits + 2 * kPrefixChars;  // 44

// The parts of a token whose layout is sound.
struct TokenLayout {
  std::string mask;              // the 32 mask digits, as in the token
  std::string time_prefix;       // the six upper-case hex digits of the prefix
  std::uint32_t time_low24 = 0;  // the prefix's value: low 24 bits of the send time
  std::string encrypted_text;    // base64 (standard alphabet, padded); may be empty
};

// Validates `token` and undoes the scrambling and the mask.
//
// Accepts: only the digits "0123456789ABCDEF"; '4' at index 12 and one of '8', '9', 'A',
// 'B' at index 16 (the mask's template); an even length of at least 44; a time prefix of
// six upper-case hex digits; an encrypted text of any length that is strict base64 (length
// a multiple of 4, '=' only as the final one or two characters, unused bits zero).
// On success fills `*layout` and returns true. Otherwise returns false and fills `*error`
// with Failure::kMalformedToken, a message, and the index in `token` of the first bad
// character (for a pair that unmasks to a bad byte: the pair's first digit; for a bad
// length: the token's length, or the index of the unpaired last digit).
// When memory runs out returns false with Failure::kOutOfMemory in `*error` (position 0)
// and `*layout` possibly part filled. Never throws.
// `layout` and `error` must not be null. Any length of `token` is accepted; work is linear.
bool UnpackToken(std::string_view token, TokenLayout *layout, Error *error) noexcept;

}  // namespace tvk::reader
