// tvk-token stream: request tokens read one per line from standard input, at the machine's
// RSA limit, with one result line per input line in input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"

namespace tvk::token_tool {

// What the stream shares with tvk-token read (main.cpp), so that both report a token alike
// and a new failure kind needs a new case only there.
struct CommandParts {
  // Prints `what` as a failure (and the error object under --json); returns `status`.
  int (*fail)(int status, const std::string &what, std::optional<std::size_t> position);
  // Fail with the usage status and the hint to --help.
  int (*usage_error)(const std::string &what);
  // --now's value, or nothing when it is not a whole number within +-2^62.
  std::optional<std::int64_t> (*parse_seconds)(std::string_view text);
  // The exit status of a failure, its message's stage prefix, and its position.
  int (*exit_for)(tvk::reader::Failure failure);
  const char *(*stage)(tvk::reader::Failure failure);
  std::optional<std::size_t> (*position_of)(const tvk::reader::Error &error);
  // Prints the out-of-memory line alone (no error object); returns its status.
  int (*out_of_memory)();
  int io_status;      // the status for a failed standard input or output
  const char *usage;  // the manual's text before the stream's part (kStreamHelp)
};

// The stream's part of tvk-token --help.
extern const char kStreamHelp[];

// Runs `tvk-token stream ...` (argv[1] is "stream") and returns the exit status. Ignores
// SIGPIPE for the rest of the process. When its own memory runs out before the key is
// loaded, throws std::bad_alloc (the caller reports it as for read); after that, it ends
// the run as a failed output does, with the out-of-memory line alone, once every thread
// it started has stopped and everything it allocated is freed.
int RunStream(int argc, char **argv, const CommandParts &parts);

}  // namespace tvk::token_tool
