// How a token whose layout is wrong is refused: each refusal of UnpackToken (token_layout.h)
// made in one place (token_layout.cpp), for it and for the check that refuses a token too
// long for every key without taking it apart (layout_check.h), so that both give the same
// message at the same position. Each fills `*error` with Failure::kMalformedToken and
// returns false; each allocates its message, and throws std::bad_alloc when that is
// refused.
#pragma once

#include <cstddef>
#include <string_view>

#include "tvk/reader/error.h"

namespace tvk::reader::internal {

// token[index] is the token's first bad character: not an upper-case hex digit, or not
// the mask's template digit at index 12 or 16.
bool RefuseCharacter(std::string_view token, std::size_t index, Error *error);

// A token of `length` characters, fewer than the mask and the time prefix take.
bool RefuseShortToken(std::size_t length, Error *error);

// A token of an odd `length`: its last character has no pair.
bool RefuseOddLength(std::size_t length, Error *error);

// Inner-text character `index` (of the time prefix) unmasks to `byte`, not a hex digit.
bool RefuseTimePrefix(std::size_t index, char byte, Error *error);

// Character `index` of the encrypted text unmasks to `byte`, which breaks base64 (a byte
// that is no base64 letter, or the last letter before the padding with bits left over).
bool RefuseEncryptedText(std::size_t index, char byte, Error *error);

// An encrypted text of `length` characters, not a multiple of 4, in a token of
// `token_length` characters.
bool RefuseBase64Length(std::size_t length, std::size_t token_length, Error *error);

}  // namespace tvk::reader::internal
