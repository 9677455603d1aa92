// tvk-token read: one request token, from the command line or standard input.
#pragma once

namespace tvk::token_tool {

// What `tvk-token read --help` prints: its usage, options, output forms, identities and
// exit statuses.
extern const char kReadHelp[];

// Runs `tvk-token read ...` (argv[1] is "read") and returns the exit status; `write_manual`
// writes read's help, for --help. When its own memory runs out, throws std::bad_alloc,
// before anything is written.
int RunRead(int argc, char **argv, void (*write_manual)());

}  // namespace tvk::token_tool
