// What the tests of the text forms share: a range of code points with why it is listed
// (the table itself, kHiddenCharacters, is hidden_character_table.h, made at build time by
// tests/support/hidden_characters.py), the two encodings of a code point, and the unescape
// rule of tvk-token --help, written here apart from the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvk::testing {

struct CodePointRange {
  std::uint32_t first, last;
  const char *category;  // the Unicode general category, or why it is listed
};

// The UTF-8 of `cp`.
inline std::string Utf8(std::uint32_t cp) {
  std::string out;
  auto put = [&out](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return out;
}

// The modified UTF-8 of `cp`, what the app sends: C0 80 for U+0000, two three-byte encoded
// surrogates above U+FFFF, UTF-8 else.
inline std::string ModifiedUtf8(std::uint32_t cp) {
  if (cp == 0) return "\xC0\x80";
  if (cp < 0x10000) return Utf8(cp);
  return Utf8(0xD800 + ((cp - 0x10000) >> 10)) + Utf8(0xDC00 + ((cp - 0x10000) & 0x3FF));
}

// A text form's value unescaped by the rule of tvk-token --help: \" \\ \n \r \t their bytes,
// \xHH the byte HH, \u{H...} (four to six hex digits) and every other character (read as
// UTF-8) the modified UTF-8 of its code point. Nothing when `text` is not of that form.
inline std::optional<std::string> UnescapeText(std::string_view text) {
  auto hex = [](std::string_view digits) -> std::optional<std::uint32_t> {
    std::uint32_t value = 0;
    for (const char c : digits) {
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;  // upper case only, as the text forms write
      value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return value;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 != '\\') {
      const std::size_t length = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
      if (i + length > text.size() || (b0 >= 0x80 && b0 < 0xC2) || b0 > 0xF4) return std::nullopt;
      std::uint32_t cp = length == 1 ? b0 : b0 & (0x7Fu >> length);
      for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3Fu);
      }
      out += ModifiedUtf8(cp);
      i += length;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    const char e = text[i + 1];
    const std::string_view plain = "\"\\nrt";
    const std::string_view meant = "\"\\\n\r\t";
    if (plain.find(e) != std::string_view::npos) {
      out += meant[plain.find(e)];
      i += 2;
    } else if (e == 'x') {
      const std::optional<std::uint32_t> byte = hex(text.substr(i + 2, 2));
      if (!byte || i + 4 > text.size()) return std::nullopt;
      out += static_cast<char>(*byte);
      i += 4;
    } else if (e == 'u' && text.substr(i + 2, 1) == "{") {
      const std::size_t close = text.find('}', i);
      if (close == std::string_view::npos || close - i - 3 < 4 || close - i - 3 > 6) {
        return std::nullopt;
      }
      const std::optional<std::uint32_t> cp = hex(text.substr(i + 3, close - i - 3));
      if (!cp || *cp > 0x10FFFF) return std::nullopt;
      out += ModifiedUtf8(*cp);
      i = close + 1;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace tvk::testing
