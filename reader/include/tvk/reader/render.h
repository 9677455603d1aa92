// The two ways of showing a reading: lines for a person, one JSON object for a program.
#pragma once

#include <string>

#include "tvk/reader/error.h"
#include "tvk/reader/token_reader.h"

namespace tvk::reader {

// Each writes its text to `*out` (replacing what it held) and returns true; the text is
// never empty. When memory runs out it returns false, leaves `*out` unspecified and fills
// `*error` (when not null, and touched in no other case) with Failure::kOutOfMemory. Never
// throws. `out` must not be null.

// Human-readable lines, each ending in '\n'; uid and content quoted, and they and the appid
// escaped with TerminalText. The token identity is on the line "token_id", the key's on
// "key".
bool RenderHuman(const Reading &reading, std::string *out, Error *error = nullptr) noexcept;

// One JSON object and a '\n'; strings through JsonString, which shows them (invalid bytes as
// U+FFFD, modified UTF-8 decoded), so "uid_hex" and "content_hex" beside them hold the exact
// bytes. The volume is a JSON number, or null when infinite or NaN
// ("volume_text" always holds the printed form). "token_id" holds the token identity and
// "key" the key's, null when nothing was decrypted.
bool RenderJson(const Reading &reading, std::string *out, Error *error = nullptr) noexcept;

}  // namespace tvk::reader
