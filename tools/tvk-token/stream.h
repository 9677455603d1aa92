// tvk-token stream: request tokens read one per line from standard input, at the machine's
// RSA limit, with one result line per input line in input order.
#pragma once

namespace tvk::token_tool {

// What `tvk-token stream --help` prints: its usage, options, memory, lines, output forms
// and exit statuses.
extern const char kStreamHelp[];

// Runs `tvk-token stream ...` (argv[1] is "stream") and returns the exit status;
// `write_manual` writes stream's help, for --help. Expects SIGPIPE
// ignored (main does that for every command) and blocks SIGHUP and SIGUSR1 for the rest of the
// process (its own thread takes them while the lines run: stream_signals.h). When its own memory
// runs out before the key is loaded, throws std::bad_alloc (the caller reports it as for read);
// after that, it ends the run as a failed output does, with the out-of-memory line alone, once
// every thread it started has stopped and everything it allocated is freed.
int RunStream(int argc, char **argv, void (*write_manual)());

}  // namespace tvk::token_tool
