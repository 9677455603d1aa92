// The one process runner of the tests: starts a program (a built tool, a JVM) with
// arguments and standard input, and collects its exit status and both outputs.
#ifndef TVK_TESTS_SUPPORT_PROCESS_H
#define TVK_TESTS_SUPPORT_PROCESS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tvk::testing {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when it did not start or did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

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

// The command words that start a built tool: behind the cross build's emulator when there
// is one (a test that runs under qemu-user cannot exec a foreign binary directly).
std::vector<std::string> ToolCommand(const std::string &tool);

// True in a cross build, whose tests and tools run under its emulator (slowly).
bool UnderEmulator();

// A program's output as its lines, without their '\n'; a last line without one counts too.
std::vector<std::string> SplitLines(const std::string &text);

}  // namespace tvk::testing

#endif  // TVK_TESTS_SUPPORT_PROCESS_H
