// One line of tvk-token stream's output: the result for one input line, in the text form
// or as JSON Lines. The JSON form is exactly what tvk-token read --json prints for the same
// token (the reading, or the error object of tools/common/tool_error.h) with "line" put
// first; the text form is that reading or error on one line:
//
//   LINE ok sent=SECONDS utc=TIME offset=SECONDS uid="UID" content="CONTENT" volume=VOLUME
//       duration=DURATION appid=APPID key=KEY_ID token_id=TOKEN_ID       (one line)
//   LINE error CODE MESSAGE
//
// utc= is left out where the JSON shows null. uid, content and appid are escaped as read's
// text form does, and a space in them as \x20 (FieldText), so that no field can break the
// line, add a field to it or reach the terminal as a control: split on spaces, the line
// gives exactly its fields. The grammar for a program is in tvk-token --help.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tvk/reader/token_reader.h"

namespace tvk::token_tool {

// Both throw std::bad_alloc when memory runs out, `*out` then holding part of the line.

// Appends the line for a token that was read.
void AppendReadingLine(std::uint64_t line, const tvk::reader::Reading &reading, bool json,
                       std::string *out);

// Appends the line for a token that failed: `code` is read's exit status for it,
// `message` its standard-error line without "tvk-token: ", `position` as in the error
// object.
void AppendErrorLine(std::uint64_t line, int code, std::string_view message,
                     std::optional<std::size_t> position, bool json, std::string *out);

}  // namespace tvk::token_tool
