// Showing bytes of unknown origin (the uid and the content may hold anything) safely.
//
// Both forms decode the bytes as modified UTF-8, the host's native text encoding, which is
// UTF-8 except that U+0000 is C0 80 and characters above U+FFFF are two three-byte encoded
// surrogates. A byte that starts no valid sequence is "invalid" and is taken alone.
//
// Each writes its text to `*out` (replacing what it held) and returns true. When memory
// runs out it returns false, leaves `*out` unspecified and fills `*error` (when not null)
// with Failure::kOutOfMemory; `*error` is touched in no other case. None throws. `out`
// must not be null.
#pragma once

#include <string>
#include <string_view>

#include "tvk/reader/error.h"

namespace tvk::reader {

// A JSON string literal, quotes included, of printable ASCII only: '"' and '\' escaped as
// \" and \\, \b \f \n \r \t as such, every other character outside 0x20..0x7E as \uXXXX
// (characters above U+FFFF as a surrogate pair). Each invalid byte and each unpaired
// surrogate becomes \uFFFD, so the result is always valid JSON holding valid Unicode.
// Plain four-byte UTF-8 is decoded too. Lossy: bytes that decode alike (an invalid byte and
// U+FFFD, 00 and C0 80, a four-byte form and its two encoded surrogates) give the same
// text; HexBytes gives the exact bytes.
bool JsonString(std::string_view bytes, std::string *out, Error *error = nullptr) noexcept;

// Text for a terminal, without quotes, from which the exact bytes come back: printable
// ASCII as is, except '"' -> \" and '\' -> \\; \n \r \t as such; other C0 controls (00
// among them), DEL and every byte that is no part of modified UTF-8 (invalid bytes, each
// byte of a four-byte form and of an unpaired surrogate) as \xHH; as \u{XXXX} (four hex
// digits or more, upper case): U+0000 (C0 80) and the characters of the table made from
// Unicode's data files at build time (C1 controls, every Unicode space but U+0020, line
// and paragraph separators, format characters, default-ignorable code points,
// noncharacters, blank glyphs such as U+2800: cmake/HiddenCharacters.cmake); every other
// character as UTF-8 (above U+FFFF, what came as two encoded surrogates, as one four-byte
// character). Unescaped, \xHH gives the byte HH, \u{X} and each other character the
// modified UTF-8 of its code point (C0 80 for U+0000, two encoded surrogates above U+FFFF):
// exactly `bytes`. No escape sequence can reach the terminal, and nothing that it shows as
// a blank or a break but a space.
bool TerminalText(std::string_view bytes, std::string *out, Error *error = nullptr) noexcept;

// TerminalText for a value inside a line that is split on ASCII spaces: U+0020 as \x20
// too, so that the text holds no space at all.
bool FieldText(std::string_view bytes, std::string *out, Error *error = nullptr) noexcept;

// Two upper-case hex digits per byte.
bool HexBytes(std::string_view bytes, std::string *out, Error *error = nullptr) noexcept;

}  // namespace tvk::reader
