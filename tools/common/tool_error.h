// The error object that tvk-packet and tvk-token print on standard output under --json
// when they fail (the one-line message on standard error comes as well):
//
//   {"status":"error","code":CODE,"message":MESSAGE,"position":POSITION}
//
// CODE is the exit status. MESSAGE is the standard-error line without the tool's name.
// POSITION counts from 0: the index of the first bad character in the argument or token
// that the message names (or the byte offset in a decrypted plaintext), or null when the
// failure has no position (a usage error, a key that cannot be loaded, ...).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tvk::tools {

// The object above and a '\n'. `json_message` is a JSON string literal, quotes included,
// made by the tool's own escaper (each tool already has one for its output).
inline std::string ErrorObject(int code, std::string_view json_message,
                               std::optional<std::size_t> position) {
  std::string out = "{\"status\":\"error\",\"code\":" + std::to_string(code) + ",\"message\":";
  out.append(json_message);
  out += ",\"position\":";
  out += position ? std::to_string(*position) : "null";
  out += "}\n";
  return out;
}

}  // namespace tvk::tools
