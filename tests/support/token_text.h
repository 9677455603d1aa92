// The token format's forward direction, written apart from the reader, for the tests, the
// fuzzers and the benchmark (header-only, no test framework): the mask, then each inner
// byte XORed with the code of mask character (j mod 32) as two hex digits, each digit of
// value v at position p after the mask scrambled to (m - v) mod 16, m being the value of
// mask digit (7p) mod 32.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tvk::testing {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of an upper-case hex digit (nothing else comes here).
inline int HexDigitValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The token of `inner` under `mask` (32 upper-case hex digits).
inline std::string MakeToken(std::string_view mask, std::string_view inner) {
  std::string token(mask);
  token.reserve(mask.size() + 2 * inner.size());
  for (std::size_t j = 0; j < inner.size(); ++j) {
    const unsigned byte =
        static_cast<unsigned char>(inner[j]) ^ static_cast<unsigned char>(mask[j % 32]);
    for (const unsigned v : {byte >> 4, byte & 0x0Fu}) {
      const std::size_t p = token.size() - 32;
      token.push_back(kHexDigits[(HexDigitValue(mask[(7 * p) % 32]) - static_cast<int>(v)) & 0x0F]);
    }
  }
  return token;
}

}  // namespace tvk::testing
