#include "tvk/reader/token_layout.h"

#include <string>

#include "reader/internal/describe.h"
#include "reader/internal/out_of_memory.h"
#include "reader/internal/refusal.h"
#include "reader/internal/throwing.h"

namespace tvk::reader {
namespace {

using internal::Refuse;

constexpr std::size_t kFourIndex = 12;     // the mask's version digit, always '4'
constexpr std::size_t kVariantIndex = 16;  // the mask's variant digit, '8' to 'B'

// Value of an upper-case hex digit, or -1.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Refuses inner character j, character `index` of `part`, which unmasks to `byte`: a
// byte that does not belong there, for the reason `why` gives. The position is the first
// of the two token characters that hold it.
bool RefuseUnmasked(Error *error, std::string_view part, std::size_t index, std::size_t j,
                    char byte, std::string_view why) {
  const std::size_t pair = kMaskDigits + 2 * j;
  return Refuse(error, Failure::kMalformedToken, pair,
                std::string(part) + " character " + std::to_string(index) + " (token characters " +
                    std::to_string(pair) + "-" + std::to_string(pair + 1) + ") unmasks to " +
                    internal::DescribeByte(static_cast<unsigned char>(byte)) + std::string(why));
}

// Checks every character, in order, and returns false at the first bad one. The message
// is made only then: a token is read far more often than refused.
bool CheckCharacters(std::string_view token, Error *error) {
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    const bool digit = DigitValue(c) >= 0;
    if (digit && (i != kFourIndex || c == '4') && (i != kVariantIndex || (c >= '8' && c <= 'B'))) {
      continue;
    }
    const std::string at = "character " + std::to_string(i) + " ";
    if (!digit) {
      const bool lower_hex = (c >= 'a' && c <= 'f');
      return Refuse(error, Failure::kMalformedToken, i,
                    at + "is " + internal::DescribeByte(static_cast<unsigned char>(c)) +
                        (lower_hex ? ", a lower-case digit; tokens use only 0-9 and A-F"
                                   : ", not one of 0-9 and A-F"));
    }
    if (i == kFourIndex) {
      return Refuse(error, Failure::kMalformedToken, i,
                    at + "is '" + c + "'; the mask has '4' there");
    }
    return Refuse(error, Failure::kMalformedToken, i,
                  at + "is '" + c + "'; the mask has '8', '9', 'A' or 'B' there");
  }
  return true;
}

bool Unpack(std::string_view token, TokenLayout *layout, Error *error) {
  if (!CheckCharacters(token, error)) return false;
  if (token.size() < kMinTokenChars) {
    return Refuse(error, Failure::kMalformedToken, token.size(),
                  "token has " + std::to_string(token.size()) +
                      " characters; at least 44 are needed (32 mask digits, 12 for the time "
                      "prefix)");
  }
  if (token.size() % 2 != 0) {
    return Refuse(error, Failure::kMalformedToken, token.size() - 1,
                  "token has an odd number of characters (" + std::to_string(token.size()) +
                      "); character " + std::to_string(token.size() - 1) + " has no pair");
  }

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
    if (v < 0) {
      return RefuseUnmasked(error, "time prefix", j, j, inner[j], ", not an upper-case hex digit");
    }
    low24 = (low24 << 4) | static_cast<std::uint32_t>(v);
  }

  const std::string_view encrypted = std::string_view(inner).substr(kPrefixChars);
  std::size_t bad = 0;
  if (!internal::DecodeBase64(encrypted, nullptr, &bad)) {
    if (bad == encrypted.size()) {
      return Refuse(error, Failure::kMalformedToken, token.size(),
                    "encrypted text has " + std::to_string(encrypted.size()) +
                        " characters, not a multiple of 4 as base64 needs");
    }
    const std::size_t j = kPrefixChars + bad;
    return RefuseUnmasked(error, "encrypted text", bad, j, inner[j], ", which breaks base64");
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
