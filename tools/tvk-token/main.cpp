// tvk-token: reads request tokens and shows what they carry. This file only chooses the
// command; each has a file of its own.
#include <iostream>
#include <new>
#include <string_view>

#include "keys.h"
#include "read.h"
#include "report.h"
#include "stream.h"

namespace {

using tvk::token_tool::kExitRead;
using tvk::token_tool::UsageError;

constexpr const char kSynopsis[] =
    "usage: tvk-token read [--key PRIVATE.pem]... [--now UNIX_SECONDS] [--json] TOKEN\n"
    "       tvk-token stream --key PRIVATE.pem... [--json] [--jobs N] [--now UNIX_SECONDS]\n"
    "       tvk-token key-id FILE...\n"
    "       tvk-token --help\n"
    "\n";

void WriteManual() {
  std::cout << kSynopsis << tvk::token_tool::kReadHelp << tvk::token_tool::kStreamHelp
            << tvk::token_tool::kKeyIdHelp;
}

}  // namespace

// A refused allocation in the tool's own code (copying an argument or the token, reading
// standard input, making a message) ends here, before anything has been written.
int main(int argc, char **argv) try {
  tvk::token_tool::ReportAsJsonIfAsked(argc, argv);
  if (argc < 2) return UsageError("no command given");
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    WriteManual();
    return kExitRead;
  }
  if (command == "read") return tvk::token_tool::RunRead(argc, argv, WriteManual);
  if (command == "stream") return tvk::token_tool::RunStream(argc, argv, WriteManual);
  if (command == "key-id") return tvk::token_tool::RunKeyId(argc, argv, WriteManual);
  return tvk::token_tool::UsageErrorNaming("unknown command ", command, "");
} catch (const std::bad_alloc &) {
  return tvk::token_tool::OutOfMemory();
}
