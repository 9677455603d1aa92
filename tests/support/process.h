// The one process runner of the tests: starts a program (a built tool, a JVM) with
// arguments and standard input, and collects its exit status and both outputs.
#ifndef TVK_TESTS_SUPPORT_PROCESS_H
#define TVK_TESTS_SUPPORT_PROCESS_H

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tvk::testing {

struct ProcessResult {
  int status = -1;        // exit status, or -1 when it did not start or did not exit normally
  std::string out;        // standard output
  std::string err;        // standard error
  long peak_rss_kib = 0;  // the program's peak resident memory (ru_maxrss), in KiB; see below
};

// The kernel counts in a program's peak memory what it shared with its starter before it
// ran: this process's resident memory when it started it. So each start first takes this
// process's own peak down to its current size; a program that uses less than this process
// shows this process's size.

// Runs argv[0] (looked up on PATH when it has no '/') with no shell in between. Standard
// input holds `input`; standard output goes to `stdout_path` when it is not empty (then
// `out` stays empty), else it is collected. The program gets this process's environment
// with the "NAME=VALUE" words of `environment` put over it. Waits for the exit; a failure to
// start is a test failure.
ProcessResult RunProcess(const std::vector<std::string> &argv, std::string_view input = {},
                         const std::string &stdout_path = {},
                         const std::vector<std::string> &environment = {});

// Runs argv[0] as RunProcess does, with standard input read from the file `stdin_path` and
// standard output written to the file `stdout_path` (`out` stays empty).
ProcessResult RunProcessOnFiles(const std::vector<std::string> &argv, const std::string &stdin_path,
                                const std::string &stdout_path,
                                const std::vector<std::string> &environment = {});

// Runs argv[0] as RunProcess does, with standard input from the file `stdin_path` and
// standard output into a pipe, of which only the first `lines` lines are read before the
// pipe is closed, as a downstream `head -n LINES` does. `out` holds those lines.
ProcessResult RunProcessIntoHead(const std::vector<std::string> &argv,
                                 const std::string &stdin_path, std::size_t lines);

// Runs argv[0] as RunProcess does, with the descriptors of `closed` (among 0, 1 and 2)
// closed in the program, as `<&-`, `>&-` or `2>&-` in a shell leave them; what it writes to
// an open one is collected as ever.
ProcessResult RunProcessWithClosed(const std::vector<std::string> &argv, std::string_view input,
                                   const std::vector<int> &closed);

// Runs argv[0] as RunProcess does, with standard input from a pipe that `feed` fills on a
// thread of its own (writing to the descriptor it is given, with WriteAll below, and
// stopping once a write fails) and standard output written to `stdout_path`. For input too
// large to keep in a file.
ProcessResult RunProcessFedBy(const std::vector<std::string> &argv,
                              const std::function<void(int fd)> &feed,
                              const std::string &stdout_path);

// Runs argv[0] as RunProcessFedBy does, with standard error written to `stderr_path` (`err`
// stays empty), and `drive` given the program's id besides its input, so that it can send it
// signals and watch both files while it feeds it. The program ends once `drive` returns and
// its input is closed.
ProcessResult RunProcessDriven(const std::vector<std::string> &argv,
                               const std::function<void(int fd, pid_t pid)> &drive,
                               const std::string &stdout_path, const std::string &stderr_path);

// Writes all of `bytes` to `fd`; false when a write fails (the reader has gone).
bool WriteAll(int fd, std::string_view bytes);

// The command words that start a built tool: behind the cross build's emulator when there
// is one (a test that runs under qemu-user cannot exec a foreign binary directly).
std::vector<std::string> ToolCommand(const std::string &tool);

// True in a cross build, whose tests and tools run under its emulator (slowly).
bool UnderEmulator();

// A program's output as its lines, without their '\n'; a last line without one counts too.
std::vector<std::string> SplitLines(const std::string &text);

}  // namespace tvk::testing

#endif  // TVK_TESTS_SUPPORT_PROCESS_H
