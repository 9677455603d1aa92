/*
 * Decodes padded base64 strictly and computes decoded sizes without decoding. The decoder checks
 * the letters and the length before it touches the output, then turns each four letters into three
 * bytes and settles a padded last group separately. The public overload runs the internal one
 * under a guard that reports a refused allocation through `error`.
 */
#include "tvk/reader/base64.h"

#include <cstdint>

#include "reader/internal/out_of_memory.h"
#include "reader/internal/throwing.h"

namespace tvk::reader {
namespace {

// Value of a base64 letter, or -1.
int LetterValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

namespace internal {

bool DecodeBase64(std::string_view text, std::string *bytes, std::size_t *bad_index) {
  auto refuse = [bad_index](std::size_t index) {
    if (bad_index != nullptr) *bad_index = index;
    return false;
  };
  const std::size_t n = text.size();
  std::size_t padding = 0;
  // A third trailing '=' stays among the letters, so the loop below refuses it.
  if (n >= 1 && text[n - 1] == '=') padding = (n >= 2 && text[n - 2] == '=') ? 2 : 1;
  // Letters first, so that a stray character is named before the length.
  for (std::size_t i = 0; i < n - padding; ++i) {
    if (LetterValue(text[i]) < 0) return refuse(i);
  }
  // Index n, one past the end, marks a bad length.
  if (n % 4 != 0) return refuse(n);
  if (bytes != nullptr) {
    bytes->clear();
    bytes->reserve(n / 4 * 3);
  }
  std::uint32_t group = 0;  // accumulated bits of the current 4-letter group
  for (std::size_t i = 0; i < n - padding; ++i) {
    group = (group << 6) | static_cast<std::uint32_t>(LetterValue(text[i]));
    if (i % 4 == 3) {
      if (bytes != nullptr) {
        bytes->push_back(static_cast<char>(group >> 16));
        bytes->push_back(static_cast<char>(group >> 8));
        bytes->push_back(static_cast<char>(group));
      }
      group = 0;
    }
  }
  if (padding == 0) return true;
  // The last group holds 4 - padding letters: 18 bits (2 bytes) or 12 bits (1 byte).
  const std::size_t last = n - padding - 1;
  if (padding == 2) {
    // Leftover bits must be zero: "TQ==" leaves 0x4D0 and yields 0x4D, but "TR==" is refused at
    // index 1. Groups decoded earlier stay in `*bytes`.
    if ((group & 0x0F) != 0) return refuse(last);
    if (bytes != nullptr) bytes->push_back(static_cast<char>(group >> 4));
  } else {
    if ((group & 0x03) != 0) return refuse(last);
    if (bytes != nullptr) {
      bytes->push_back(static_cast<char>(group >> 10));
      bytes->push_back(static_cast<char>(group >> 2));
    }
  }
  return true;
}

std::size_t DecodedBase64Size(std::string_view text) noexcept {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  // Eight characters with one '=' give 8 / 4 * 3 - 1 = 5.
  return text.size() / 4 * 3 - padding;
}

}  // namespace internal

// Bad text returns false with `*error` untouched; only a refused allocation fills it.
bool DecodeBase64(std::string_view text, std::string *bytes, std::size_t *bad_index,
                  Error *error) noexcept {
  return internal::Guarded(error, false,
                           [&] { return internal::DecodeBase64(text, bytes, bad_index); });
}

}  // namespace tvk::reader
