// The send time as ISO 8601 text in UTC, for every instant the reader can place.
#pragma once

#include <cstdint>
#include <string>

#include "tvk/reader/error.h"

namespace tvk::reader {

// Writes "YYYY-MM-DDTHH:MM:SSZ" for the Unix time `seconds` (proleptic Gregorian calendar,
// no leap seconds), the year zero-padded to four digits, to `*text` and returns true.
// Instants whose year lies outside 0000..9999 have no such text: `*text` is then empty (the
// JSON output shows null). Works for every int64 value, without the platform's time_t or
// struct tm. Never throws: when memory runs out returns false, `*text` unspecified, and
// fills `*error` (when not null, and touched in no other case) with Failure::kOutOfMemory.
// `text` must not be null.
bool UtcText(std::int64_t seconds, std::string *text, Error *error = nullptr) noexcept;

}  // namespace tvk::reader
