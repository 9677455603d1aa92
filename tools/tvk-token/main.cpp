// tvk-token: reads request tokens and shows what they carry. This file only chooses the
// command; each has a file of its own, its help text with it.
#include <csignal>
#include <new>
#include <string_view>

#include "keys.h"
#include "read.h"
#include "report.h"
#include "stream.h"

namespace {

using tvk::token_tool::kExitRead;
using tvk::token_tool::UsageError;

// The overview, for `tvk-token --help`; each command's own text answers its --help.
constexpr const char kOverview[] =
    "usage: tvk-token COMMAND [OPTION]... [ARGUMENT]...\n"
    "       tvk-token --help | --version\n"
    "\n"
    "Reads the request tokens that the player library makes, with the private half of\n"
    "the request key, and shows what they carry.\n"
    "\n"
    "commands:\n"
    "  read     one token, from the command line or standard input\n"
    "  stream   one token per line of standard input, one result line each, on\n"
    "           every CPU\n"
    "  key-id   the id of each key file, as read and stream name the key\n"
    "\n"
    "'tvk-token COMMAND --help' gives a command's usage, options, output and exit\n"
    "statuses; 'man tvk-token' gives the manual.\n";

// Set when a help text could not be written: --help must not report success then.
bool help_unwritten = false;

// Writes `text` whole to standard output; a failure gets its line and is noted.
void WriteHelp(const char *text) {
  if (tvk::token_tool::WriteStandardOutput(text) != kExitRead) help_unwritten = true;
}

// A help or version text that cannot be written is a failed standard output, as for a
// command's own output.
int Written(int status) { return help_unwritten ? tvk::token_tool::kExitUsage : status; }

}  // namespace

// A refused allocation in the tool's own code (copying an argument or the token, reading
// standard input, making a message) ends here, before anything has been written.
int main(int argc, char **argv) try {
  // A closed standard output must show as EPIPE, its one line and status 1, in every
  // command, not end the process by a signal.
  (void)std::signal(SIGPIPE, SIG_IGN);
  tvk::token_tool::ReportAsJsonIfAsked(argc, argv);
  if (argc < 2) return UsageError("no command given");
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    WriteHelp(kOverview);
    return Written(kExitRead);
  }
  if (command == "--version") {
    WriteHelp("tvk-token " TVK_PROJECT_VERSION "\n");
    return Written(kExitRead);
  }
  if (command == "read" || command == "stream" || command == "key-id") {
    tvk::token_tool::SetUsageHint(command);
  }
  if (command == "read") {
    return Written(
        tvk::token_tool::RunRead(argc, argv, [] { WriteHelp(tvk::token_tool::kReadHelp); }));
  }
  if (command == "stream") {
    return Written(
        tvk::token_tool::RunStream(argc, argv, [] { WriteHelp(tvk::token_tool::kStreamHelp); }));
  }
  if (command == "key-id") {
    return Written(
        tvk::token_tool::RunKeyId(argc, argv, [] { WriteHelp(tvk::token_tool::kKeyIdHelp); }));
  }
  return tvk::token_tool::UsageErrorNaming("unknown command ", command, "");
} catch (const std::bad_alloc &) {
  return tvk::token_tool::OutOfMemory();
}
