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

#include <cstdint>
#include <string>

#include "tvk/reader/error.h"
#include "tvk/reader/token_reader.h"

namespace tvk::token_tool {

// Each appends the line for one token and returns its code, the exit status read gives for
// that token. Where the reader cannot make one of its texts for want of memory (it reports
// Failure::kOutOfMemory), the line is instead the out-of-memory error, code 6, as for a token
// whose reading ran out of memory. The line's own allocations throw std::bad_alloc, `*out`
// then holding part of the line: the run stops.

// The line for a token that was read: code 0.
int AppendReadingLine(std::uint64_t line, const tvk::reader::Reading &reading, bool json,
                      std::string *out);

// The line for a token that failed with `error`: its code, message and position as read
// reports them (report.h).
int AppendErrorLine(std::uint64_t line, const tvk::reader::Error &error, bool json,
                    std::string *out);

}  // namespace tvk::token_tool
