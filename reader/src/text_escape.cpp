// The two escapers of text_escape.h, written by hand on purpose. Debian's well-kept JSON
// libraries (nlohmann-json3-dev 3.11, rapidjson-dev 1.1, libjsoncpp-dev 1.9) cannot give the
// documented JSON escaping: none decodes modified UTF-8, the host's encoding (C0 80 for
// U+0000, a character above U+FFFF as two encoded surrogates), so those bytes come out as
// U+FFFD or are refused instead of the characters they stand for; nlohmann and jsoncpp write
// lower-case \u escapes, rapidjson and jsoncpp leave DEL (0x7F) unescaped, and rapidjson
// refuses invalid UTF-8 instead of writing U+FFFD. Only the string escaping is done here; the
// few fixed objects around it (token_reader.cpp) need no library either.
#include "tvk/reader/text_escape.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "reader/internal/hidden_ranges.h"
#include "reader/internal/out_of_memory.h"
#include "reader/internal/throwing.h"

namespace tvk::reader {
namespace {

using internal::HiddenRange;
using internal::kHiddenRanges;

constexpr std::uint32_t kInvalid = 0xFFFFFFFF;  // marks a byte that starts no sequence

// One decoded character: its code point (kInvalid for a lone bad byte) and its length.
struct Decoded {
  std::uint32_t code_point;  // Unicode scalar or surrogate, or kInvalid
  std::size_t length;        // bytes consumed, at least 1
};

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one sequence at `pos` without pairing surrogates: a four-byte form only when
// `four_byte` (the JSON's decoding; the text forms take modified UTF-8 alone).
Decoded DecodeOne(std::string_view s, std::size_t pos, bool four_byte) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  const std::size_t left = s.size() - pos;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  if (b0 < 0x80) return {b0, 1};
  if (b0 == 0xC0 && left >= 2 && at(1) == 0x80) return {0, 2};  // modified UTF-8 U+0000
  if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2 && IsContinuation(at(1))) {
    return {((b0 & 0x1Fu) << 6) | (at(1) & 0x3Fu), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3 && IsContinuation(at(1)) && IsContinuation(at(2))) {
    const std::uint32_t cp = ((b0 & 0x0Fu) << 12) | ((at(1) & 0x3Fu) << 6) | (at(2) & 0x3Fu);
    if (cp >= 0x800) return {cp, 3};
  }
  if (four_byte && b0 >= 0xF0 && b0 <= 0xF4 && left >= 4 && IsContinuation(at(1)) &&
      IsContinuation(at(2)) && IsContinuation(at(3))) {
    const std::uint32_t cp =
        ((b0 & 0x07u) << 18) | ((at(1) & 0x3Fu) << 12) | ((at(2) & 0x3Fu) << 6) | (at(3) & 0x3Fu);
    if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
  }
  return {kInvalid, 1};
}

bool IsSurrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }
bool IsHighSurrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// Decodes one character at `pos`, joining a high and a low surrogate that follow each other
// (how modified UTF-8 writes characters above U+FFFF). An unpaired surrogate is returned as
// such.
Decoded DecodeNext(std::string_view s, std::size_t pos, bool four_byte) {
  const Decoded first = DecodeOne(s, pos, four_byte);
  if (IsHighSurrogate(first.code_point) && pos + first.length < s.size()) {
    const Decoded second = DecodeOne(s, pos + first.length, four_byte);
    if (IsLowSurrogate(second.code_point)) {
      const std::uint32_t cp =
          0x10000 + ((first.code_point - 0xD800) << 10) + (second.code_point - 0xDC00);
      return {cp, first.length + second.length};
    }
  }
  return first;
}

// Appends `prefix`, `value` as at least `digits` upper-case hex digits, and `suffix`.
void AppendHex(std::string *out, const char *prefix, std::uint32_t value, int digits,
               const char *suffix = "") {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->append(prefix);
  int shown = digits;
  while (shown < 8 && (value >> (4 * shown)) != 0) ++shown;
  for (int i = shown - 1; i >= 0; --i) out->push_back(kHex[(value >> (4 * i)) & 0x0F]);
  out->append(suffix);
}

void AppendUtf8(std::string *out, std::uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Characters that a terminal shows as nothing, as a blank that is no ASCII space, or as a
// break, or that change how text around them shows: hidden_ranges.h, made from Unicode's
// data files at build time (cmake/HiddenCharacters.cmake lists the properties).
bool IsHiddenOnTerminal(std::uint32_t cp) {
  const auto *const end = std::end(kHiddenRanges);
  const auto *const range =
      std::upper_bound(std::begin(kHiddenRanges), end, cp,
                       [](std::uint32_t value, const HiddenRange &r) { return value < r.first; });
  return range != std::begin(kHiddenRanges) && cp <= std::prev(range)->last;
}

// The text that TerminalText and FieldText write: `space_escaped` writes U+0020 as \x20.
// Only modified UTF-8 is decoded, so that each character shown stands for one encoding:
// a four-byte form, a raw 00 and an unpaired surrogate show byte by byte, as \xHH.
std::string Shown(std::string_view bytes, bool space_escaped) {
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size();) {
    Decoded d = DecodeNext(bytes, pos, false);
    if (IsSurrogate(d.code_point)) d = {kInvalid, 1};
    const std::uint32_t cp = d.code_point;
    if (cp == kInvalid || (d.length == 1 && (cp < 0x20 || cp == 0x7F))) {
      switch (cp) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          AppendHex(&out, "\\x", static_cast<unsigned char>(bytes[pos]), 2);
      }
    } else if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == ' ' && space_escaped) {
      out += "\\x20";
    } else if (cp < 0x20 || IsHiddenOnTerminal(cp)) {
      AppendHex(&out, "\\u{", cp, 4, "}");
    } else {
      AppendUtf8(&out, cp);
    }
    pos += d.length;
  }
  return out;
}

}  // namespace

namespace internal {

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = DecodeNext(bytes, pos, true);
    pos += d.length;
    std::uint32_t cp = d.code_point;
    if (cp == kInvalid || IsSurrogate(cp)) cp = 0xFFFD;
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (cp >= 0x20 && cp < 0x7F) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x10000) {
      AppendHex(&out, "\\u", cp, 4);
    } else {
      AppendHex(&out, "\\u", 0xD800 + ((cp - 0x10000) >> 10), 4);
      AppendHex(&out, "\\u", 0xDC00 + ((cp - 0x10000) & 0x3FF), 4);
    }
  }
  out += "\"";
  return out;
}

std::string TerminalText(std::string_view bytes) { return Shown(bytes, false); }

std::string FieldText(std::string_view bytes) { return Shown(bytes, true); }

std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace internal

bool JsonString(std::string_view bytes, std::string *out, Error *error) noexcept {
  return internal::GuardedText(out, error, [&] { return internal::JsonString(bytes); });
}

bool TerminalText(std::string_view bytes, std::string *out, Error *error) noexcept {
  return internal::GuardedText(out, error, [&] { return internal::TerminalText(bytes); });
}

bool FieldText(std::string_view bytes, std::string *out, Error *error) noexcept {
  return internal::GuardedText(out, error, [&] { return internal::FieldText(bytes); });
}

bool HexBytes(std::string_view bytes, std::string *out, Error *error) noexcept {
  return internal::GuardedText(out, error, [&] { return internal::HexBytes(bytes); });
}

}  // namespace tvk::reader
