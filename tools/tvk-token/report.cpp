#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <new>

#include "tool_error.h"
#include "tvk/reader/text_escape.h"

namespace tvk::token_tool {
namespace {

using tvk::reader::Failure;

// One row for each failure of the reader, in its order.
constexpr FailureReport kReports[] = {
    {kExitRead, false, false, ""},                               // kNone
    {kExitMalformedToken, true, true, "malformed token: "},      // kMalformedToken
    {kExitKey, false, false, "cannot load key: "},               // kKey
    {kExitDecrypt, false, true, "does not decrypt: "},           // kDecrypt
    {kExitPlaintext, true, true, "plaintext does not parse: "},  // kPlaintext
    {kExitOutOfMemory, false, false, ""},  // kOutOfMemory: the message says it all
};
static_assert(std::size(kReports) == static_cast<std::size_t>(Failure::kOutOfMemory) + 1,
              "one row for each failure of the reader, in its order");

// Set once the command line asks for JSON.
bool json_errors = false;

// The command whose --help a usage error names; empty for the overview.
std::string_view usage_command;

}  // namespace

const FailureReport &ReportFor(Failure failure) {
  const auto row = static_cast<std::size_t>(failure);
  // A failure the table does not know is not the input's: a usage status, no prefix.
  static constexpr FailureReport kUnknown = {kExitUsage, false, false, ""};
  return row < std::size(kReports) ? kReports[row] : kUnknown;
}

bool IsTokenFault(int status) {
  for (const FailureReport &report : kReports) {
    if (report.status == status) return report.token_fault;
  }
  return false;
}

std::string MessageOf(const tvk::reader::Error &error) {
  return ReportFor(error.failure).prefix + error.message;
}

std::optional<std::size_t> PositionOf(const tvk::reader::Error &error) {
  if (ReportFor(error.failure).positioned) return error.position;
  return {};
}

void ReportAsJsonIfAsked(int argc, char **argv) {
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    json_errors |= std::string_view(argv[i]) == "--json";
  }
}

int OutOfMemoryLine() {
  std::cerr << "tvk-token: out of memory\n";
  return kExitOutOfMemory;
}

// The error object is tool_error.h's, written out.
int OutOfMemory() {
  OutOfMemoryLine();
  if (json_errors) {
    std::cout
        << "{\"status\":\"error\",\"code\":6,\"message\":\"out of memory\",\"position\":null}\n";
    std::cout.flush();
  }
  return kExitOutOfMemory;
}

int Fail(int status, const std::string &what, std::optional<std::size_t> position) {
  if (status == kExitOutOfMemory) return OutOfMemory();
  // Both texts are made before either is written, so that memory running out while making
  // them leaves only the out-of-memory line.
  std::string line;
  std::string object;
  try {
    line = "tvk-token: " + what + "\n";
    if (json_errors) {
      std::string message;
      if (!tvk::reader::JsonString(what, &message)) return OutOfMemory();
      object = tvk::tools::ErrorObject(status, message, position);
    }
  } catch (const std::bad_alloc &) {
    return OutOfMemory();
  }
  std::cerr << line;
  if (json_errors) return WriteStandardOutput(object) == kExitRead ? status : kExitUsage;
  return status;
}

int Fail(const tvk::reader::Error &error) {
  const FailureReport &report = ReportFor(error.failure);
  if (report.status == kExitOutOfMemory) return OutOfMemory();
  std::string what;
  try {
    what = MessageOf(error);
  } catch (const std::bad_alloc &) {
    return OutOfMemory();
  }
  return Fail(report.status, what, PositionOf(error));
}

void SetUsageHint(std::string_view command) { usage_command = command; }

int WriteStandardOutput(std::string_view text) {
  // Through the C library's stdout, which std::cout writes into as well, so that nothing
  // either holds is written out of order; both say why a write failed in errno.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) == 0 && written) return kExitRead;
  const int reason = errno;
  // Made whole in a buffer of its own, so that it needs no memory and lands as one line.
  char line[160];
  if (reason == EPIPE) {
    (void)std::snprintf(line, sizeof line, "tvk-token: standard output was closed\n");
  } else {
    (void)std::snprintf(line, sizeof line, "tvk-token: cannot write standard output: %s\n",
                        std::strerror(reason != 0 ? reason : EIO));
  }
  std::cerr << line;
  return kExitUsage;
}

int UsageError(const std::string &what) {
  const std::string help =
      usage_command.empty() ? "--help" : std::string(usage_command) + " --help";
  return Fail(kExitUsage, what + " (try 'tvk-token " + help + "')");
}

int UsageErrorNaming(std::string_view before, std::string_view word, std::string_view after) {
  std::string shown;
  if (!tvk::reader::TerminalText(word, &shown)) return OutOfMemory();
  return UsageError(std::string(before) + "\"" + shown + "\"" + std::string(after));
}

}  // namespace tvk::token_tool
