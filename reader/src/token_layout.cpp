#include "tvk/reader/token_layout.h"

#include <string>

#include "reader/internal/describe.h"
#include "reader/internal/out_of_memory.h"
#include "reader/internal/refusal.h"
#include "reader/internal/throwing.h"

namespace tvk::reader {
namespace {

constexpr std::size_t kFourIndex = 12;     // the mask's version digit, always '4'
constexpr std::size_t kVariantIndex = 16;  // the mask's variant digit, '8' to 'B'

// Value of an upper-case hex digit, or -1.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The refusals, one for each way the layout is wrong; each fills `*error` and returns false,
// and throws std::bad_alloc when its message cannot be made.

// Inner character j, character `index` of `part`, unmasks to `byte`: a byte that does not
// belong there, for the reason `why` gives. The position is the first of the two token
// characters that hold it.
bool RefuseUnmasked(Error *error, std::string_view part, std::size_t index, std::size_t j,
                    char byte, std::string_view why) {
  const std::size_t pair = kMaskDigits + 2 * j;
  return internal::Refuse(
      error, Failure::kMalformedToken, pair,
      std::string(part) + " character " + std::to_string(index) + " (token characters " +
          std::to_string(pair) + "-" + std::to_string(pair + 1) + ") unmasks to " +
          internal::DescribeByte(static_cast<unsigned char>(byte)) + std::string(why));
}

// token[index] is the token's first bad character: not an upper-case hex digit, or not
// the mask's template digit at index 12 or 16.
bool RefuseCharacter(std::string_view token, std::size_t index, Error *error) {
  const char c = token[index];
  const std::string at = "character " + std::to_string(index) + " ";
  const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  if (!digit) {
    const bool lower_hex = (c >= 'a' && c <= 'f');
    return internal::Refuse(error, Failure::kMalformedToken, index,
                            at + "is " + internal::DescribeByte(static_cast<unsigned char>(c)) +
                                (lower_hex ? ", a lower-case digit; tokens use only 0-9 and A-F"
                                           : ", not one of 0-9 and A-F"));
  }
  if (index == kFourIndex) {
    return internal::Refuse(error, Failure::kMalformedToken, index,
                            at + "is '" + c + "'; the mask has '4' there");
  }
  return internal::Refuse(error, Failure::kMalformedToken, index,
                          at + "is '" + c + "'; the mask has '8', '9', 'A' or 'B' there");
}

// A token of `length` characters, fewer than the mask and the time prefix take.
bool RefuseShortToken(std::size_t length, Error *error) {
  return internal::Refuse(
      error, Failure::kMalformedToken, length,
      "token has " + std::to_string(length) +
          " characters; at least 44 are needed (32 mask digits, 12 for the time "
          "prefix)");
}

// A token of an odd `length`: its last character has no pair.
bool RefuseOddLength(std::size_t length, Error *error) {
  return internal::Refuse(error, Failure::kMalformedToken, length - 1,
                          "token has an odd number of characters (" + std::to_string(length) +
                              "); character " + std::to_string(length - 1) + " has no pair");
}

// Inner-text character `index` (of the time prefix) unmasks to `byte`, not a hex digit.
bool RefuseTimePrefix(std::size_t index, char byte, Error *error) {
  return RefuseUnmasked(error, "time prefix", index, index, byte, ", not an upper-case hex digit");
}

// Character `index` of the encrypted text unmasks to `byte`, which breaks base64.
bool RefuseEncryptedText(std::size_t index, char byte, Error *error) {
  return RefuseUnmasked(error, "encrypted text", index, kPrefixChars + index, byte,
                        ", which breaks base64");
}

// An encrypted text of `length` characters, not a multiple of 4, in a token of
// `token_length` characters.
bool RefuseBase64Length(std::size_t length, std::size_t token_length, Error *error) {
  return internal::Refuse(error, Failure::kMalformedToken, token_length,
                          "encrypted text has " + std::to_string(length) +
                              " characters, not a multiple of 4 as base64 needs");
}

// Checks every character, in order, and returns false at the first bad one. The message
// is made only then: a token is read far more often than refused.
bool CheckCharacters(std::string_view token, Error *error) {
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    const bool digit = DigitValue(c) >= 0;
    if (!digit || (i == kFourIndex && c != '4') || (i == kVariantIndex && (c < '8' || c > 'B'))) {
      return RefuseCharacter(token, i, error);
    }
  }
  return true;
}

bool Unpack(std::string_view token, TokenLayout *layout, Error *error) {
  if (!CheckCharacters(token, error)) return false;
  if (token.size() < kMinTokenChars) return RefuseShortToken(token.size(), error);
  if (token.size() % 2 != 0) return RefuseOddLength(token.size(), error);

  const std::string_view mask = token.substr(0, kMaskDigits);
  const std::string_view scrambled = token.substr(kMaskDigits);
  std::string inner(scrambled.size() / 2, '\0');
  for (std::size_t j = 0; j < inner.size(); ++j) {
    int pair = 0;
    for (std::size_t half = 0; half < 2; ++half) {
      const std::size_t p = 2 * j + half;
      // Scrambling maps v to (m - v) mod 16, which is its own inverse.
      const int m = DigitValue(mask[(7 * p) % kMaskDigits]);
      const int v = DigitValue(scrambled[p]);
      pair = (pair << 4) | ((m - v) & 0x0F);
    }
    inner[j] = static_cast<char>(pair ^ static_cast<unsigned char>(mask[j % kMaskDigits]));
  }

  std::uint32_t low24 = 0;
  for (std::size_t j = 0; j < kPrefixChars; ++j) {
    const int v = DigitValue(inner[j]);
    if (v < 0) return RefuseTimePrefix(j, inner[j], error);
    low24 = (low24 << 4) | static_cast<std::uint32_t>(v);
  }

  const std::string_view encrypted = std::string_view(inner).substr(kPrefixChars);
  std::size_t bad = 0;
  if (!internal::DecodeBase64(encrypted, nullptr, &bad)) {
    if (bad == encrypted.size()) {
      return RefuseBase64Length(encrypted.size(), token.size(), error);
    }
    return RefuseEncryptedText(bad, encrypted[bad], error);
  }

  layout->mask.assign(mask);
  layout->time_prefix = inner.substr(0, kPrefixChars);
  layout->time_low24 = low24;
  layout->encrypted_text.assign(encrypted);
  return true;
}

}  // namespace

bool UnpackToken(std::string_view token, TokenLayout *layout, Error *error) noexcept {
  return internal::Guarded(error, false, [&] { return Unpack(token, layout, error); });
}

}  // namespace tvk::reader
