// The token format's forward direction for the fuzzers, written apart from the reader:
// the mask, then each inner byte XORed with the code of mask character (j mod 32) as two
// hex digits, each digit of value v at position p after the mask scrambled to
// (m - v) mod 16, m being the value of mask digit (7p) mod 32.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tvk::fuzz {

inline constexpr char kDigits[] = "0123456789ABCDEF";

inline int DigitValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The token of `inner` under `mask` (32 upper-case hex digits).
inline std::string MakeToken(std::string_view mask, std::string_view inner) {
  std::string token(mask);
  for (std::size_t j = 0; j < inner.size(); ++j) {
    const unsigned byte =
        static_cast<unsigned char>(inner[j]) ^ static_cast<unsigned char>(mask[j % 32]);
    for (const unsigned v : {byte >> 4, byte & 0x0Fu}) {
      const std::size_t p = token.size() - 32;
      token.push_back(kDigits[(DigitValue(mask[(7 * p) % 32]) - static_cast<int>(v)) & 0x0F]);
    }
  }
  return token;
}

}  // namespace tvk::fuzz
