// How tvk-token reports, for read (main.cpp) and stream (stream.cpp) alike: the exit
// statuses, what each failure of the reader maps to, the one line on standard error with
// the error object under --json, and the options both commands take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tvk/reader/error.h"
#include "tvk/reader/shared_reader.h"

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
// Fail with the usage status and the hint to --help.
int UsageError(const std::string &what);
// The out-of-memory line and, under --json, its error object: fixed texts, which need no
// memory to write. Returns kExitOutOfMemory.
int OutOfMemory();
// The out-of-memory line alone, for a run whose standard output holds other lines.
int OutOfMemoryLine();

// What read and stream both take on their command lines.
struct CommonOptions {
  std::vector<std::string> key_paths;  // --key, each time it is given
  std::optional<std::int64_t> now;     // --now
  bool json = false;                   // --json
};

// Loads the --key files into `reader` in the order given, the first failure ending it;
// false then, with `*error` filled.
bool LoadKeys(const std::vector<std::string> &key_paths, tvk::reader::SharedReader *reader,
              tvk::reader::Error *error);

// ParseCommandLine's callback returns this to go on with the next word.
inline constexpr int kGoOn = -1;
// ...and this for an option it does not know.
inline constexpr int kUnknownOption = -2;

// A word that is none of the common options, given as (word, whether it is an option, &i)
// for argv[i]: an option may take a value and move i past it. Returns kGoOn, kUnknownOption
// (for an option only) or the status to end with.
using OtherWord = std::function<int(std::string_view word, bool option, int *i)>;

// Reads the words after the command (argv[2] on), in order: "--help" or "-h" writes the
// manual with `write_manual` and ends with status 0; "--" makes every later word an
// operand; --json, --key (any number of times) and --now (also as --key=FILE, --now=N)
// fill `*options`, and a bad value ends with a usage error; every other word goes to
// `other`. Returns kGoOn when
// every word was taken, else the status to end with.
int ParseCommandLine(int argc, char **argv, void (*write_manual)(), CommonOptions *options,
                     const OtherWord &other);

}  // namespace tvk::token_tool
