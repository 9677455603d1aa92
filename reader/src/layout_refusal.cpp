/*
 * Turns the faults that the layout check finds in a token into kMalformedToken refusals, each with
 * a position in the token and a sentence saying what was found there. The functions only word a
 * fault that the caller has already established, and they return what Refuse returns. Faults in
 * unmasked bytes go through RefuseUnmasked, which converts an inner index into token characters.
 */
#include "internal/layout_refusal.h"

#include <string>

#include "internal/describe.h"
#include "internal/refusal.h"
#include "tvk/reader/token_layout.h"

namespace tvk::reader::internal {
namespace {

constexpr std::size_t kFourIndex = 12;  // the mask's version digit, always '4'

// Inner character j, character `index` of `part`, unmasks to `byte`: a byte that does not
// belong there, for the reason `why` gives. The position is the first of the two token
// characters that hold it.
bool RefuseUnmasked(Error *error, std::string_view part, std::size_t index, std::size_t j,
                    char byte, std::string_view why) {
  // Each inner byte takes two characters after the 32 mask digits: inner character 3 is held by
  // token characters 38 and 39.
  const std::size_t pair = kMaskDigits + 2 * j;
  return Refuse(error, Failure::kMalformedToken, pair,
                std::string(part) + " character " + std::to_string(index) + " (token characters " +
                    std::to_string(pair) + "-" + std::to_string(pair + 1) + ") unmasks to " +
                    DescribeByte(static_cast<unsigned char>(byte)) + std::string(why));
}

}  // namespace

bool RefuseCharacter(std::string_view token, std::size_t index, Error *error) {
  const char c = token[index];
  const std::string at = "character " + std::to_string(index) + " ";
  const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  if (!digit) {
    const bool lower_hex = (c >= 'a' && c <= 'f');
    return Refuse(error, Failure::kMalformedToken, index,
                  at + "is " + DescribeByte(static_cast<unsigned char>(c)) +
                      (lower_hex ? ", a lower-case digit; tokens use only 0-9 and A-F"
                                 : ", not one of 0-9 and A-F"));
  }
  if (index == kFourIndex) {
    return Refuse(error, Failure::kMalformedToken, index,
                  at + "is '" + c + "'; the mask has '4' there");
  }
  // What gets this far is taken to be the variant digit without a check, so `index` must be one
  // that the layout check rejected.
  return Refuse(error, Failure::kMalformedToken, index,
                at + "is '" + c + "'; the mask has '8', '9', 'A' or 'B' there");
}

// The position is the length itself, the index just past the last character, where the text stops
// short.
bool RefuseShortToken(std::size_t length, Error *error) {
  return Refuse(error, Failure::kMalformedToken, length,
                "token has " + std::to_string(length) +
                    " characters; at least 44 are needed (32 mask digits, 12 for the time "
                    "prefix)");
}

// With 45 characters the position is 44, the last one, which is left without a partner.
bool RefuseOddLength(std::size_t length, Error *error) {
  return Refuse(error, Failure::kMalformedToken, length - 1,
                "token has an odd number of characters (" + std::to_string(length) +
                    "); character " + std::to_string(length - 1) + " has no pair");
}

bool RefuseTimePrefix(std::size_t index, char byte, Error *error) {
  return RefuseUnmasked(error, "time prefix", index, index, byte, ", not an upper-case hex digit");
}

// `index` counts from the start of the encrypted text, behind the time prefix: index 0 is held by
// token characters 44 and 45.
bool RefuseEncryptedText(std::size_t index, char byte, Error *error) {
  return RefuseUnmasked(error, "encrypted text", index, kPrefixChars + index, byte,
                        ", which breaks base64");
}

// `length` counts unmasked characters, `token_length` those of the token; the position is the
// token's end, as no single character is at fault.
bool RefuseBase64Length(std::size_t length, std::size_t token_length, Error *error) {
  return Refuse(error, Failure::kMalformedToken, token_length,
                "encrypted text has " + std::to_string(length) +
                    " characters, not a multiple of 4 as base64 needs");
}

}  // namespace tvk::reader::internal
