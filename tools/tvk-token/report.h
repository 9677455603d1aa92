// How tvk-token reports, for each of its commands alike: the exit statuses, what each
// failure of the reader maps to, and the one line on standard error with the error object
// under --json.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"

namespace tvk::token_tool {

// Exit statuses; the manual (--help) lists them.
enum Exit : int {
  kExitRead = 0,
  kExitUsage = 1,  // also standard input or output failing
  kExitMalformedToken = 2,
  kExitKey = 3,
  kExitDecrypt = 4,
  kExitPlaintext = 5,
  kExitOutOfMemory = 6,
};

// How a failure of the reader is reported: one row of one table per failure kind.
struct FailureReport {
  int status;          // the exit status, and a stream line's code
  bool positioned;     // whether Error::position names a character or byte
  bool token_fault;    // whether the token is to blame, not the key or the machine
  const char *prefix;  // what the message says before the reader's own
};

// The row for `failure`.
const FailureReport &ReportFor(tvk::reader::Failure failure);

// Whether `status` is that of a failure the token is to blame for.
bool IsTokenFault(int status);

// The message of `error` as tvk-token shows it (without "tvk-token: "; throws
// std::bad_alloc when memory runs out), and its position for the error object.
std::string MessageOf(const tvk::reader::Error &error);
std::optional<std::size_t> PositionOf(const tvk::reader::Error &error);

// Failures also print the error object when the command line asks for JSON: --json before
// "--", wherever it stands, so that an error found before it has the object as well.
void ReportAsJsonIfAsked(int argc, char **argv);

// Prints `what` as a failure, "tvk-token: WHAT" on standard error (and the error object
// under --json); returns `status`. Memory running out while making the texts leaves the
// out-of-memory failure alone, whose status it returns.
int Fail(int status, const std::string &what, std::optional<std::size_t> position = {});
// The reader's error as Fail reports it: its status, message and position.
int Fail(const tvk::reader::Error &error);
// Names the command whose --help a usage error points to from here on ("read", say); until
// then it points to the overview, tvk-token --help.
void SetUsageHint(std::string_view command);
// Fail with the usage status and the hint to the command's --help.
int UsageError(const std::string &what);
// UsageError for a word of the command line: `before`, the word in double quotes and
// escaped for a terminal, `after`.
int UsageErrorNaming(std::string_view before, std::string_view word, std::string_view after);
// Writes `text` to standard output and flushes it; returns kExitRead, or, when it cannot be
// written, writes the line "tvk-token: cannot write standard output: REASON" (the system's
// reason; "standard output was closed" for a pipe whose reader has gone, as stream says)
// and returns kExitUsage. A failure whose error object cannot be written ends with that
// status too. Allocates nothing.
int WriteStandardOutput(std::string_view text);
// The out-of-memory line and, under --json, its error object: fixed texts, which need no
// memory to write. Returns kExitOutOfMemory.
int OutOfMemory();
// The out-of-memory line alone, for a run whose standard output holds other lines.
int OutOfMemoryLine();

}  // namespace tvk::token_tool
