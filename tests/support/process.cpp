#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/temp_file.h"

extern char **environ;

// The emulator's words joined with '|', empty on a host build; set by tests/support.
#ifndef TVK_TOOL_LAUNCHER
#define TVK_TOOL_LAUNCHER ""
#endif

namespace tvk::testing {
namespace {

// Takes this process's peak resident memory down to its current size (process.h says why).
// Linux only; elsewhere, or without the file, the peak stays.
void ResetPeakMemory() {
  const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)!write(fd, "5", 1);
  close(fd);
}

// Starts argv with standard input from `stdin_path` (or from the descriptor `stdin_fd`,
// when that is not -1), standard error into `err_path`, standard output as `stdout_action`
// sets it up, the descriptors of `closed` closed, and the "NAME=VALUE" words of
// `environment` put over this process's environment. Returns the process id, or 0 after a
// test failure when it cannot start.
template <typename StdoutAction>
pid_t Start(const std::vector<std::string> &argv, const std::string &stdin_path,
            const std::string &err_path, StdoutAction stdout_action,
            const std::vector<std::string> &environment = {}, const std::vector<int> &closed = {},
            int stdin_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
  }
  stdout_action(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
  for (const int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> words = argv;
  std::vector<char *> args;
  for (std::string &word : words) args.push_back(word.data());
  args.push_back(nullptr);
  // The given variables first: where a name repeats, getenv finds the first.
  std::vector<std::string> variables = environment;
  std::vector<char *> env;
  for (std::string &variable : variables) env.push_back(variable.data());
  for (char **inherited = environ; *inherited != nullptr; ++inherited) env.push_back(*inherited);
  env.push_back(nullptr);
  pid_t pid = 0;
  ResetPeakMemory();
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
  return spawned == 0 ? pid : 0;
}

// Waits for the process; fills the exit status (-1 when it did not exit normally: a signal
// ended it) and the peak memory of `*result`.
void Wait(pid_t pid, ProcessResult *result) {
  int status = 0;
  rusage usage{};
  EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
  result->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result->peak_rss_kib = usage.ru_maxrss;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string> &argv, std::string_view input,
                         const std::string &stdout_path,
                         const std::vector<std::string> &environment) {
  const TempFile in(input);
  if (!stdout_path.empty()) return RunProcessOnFiles(argv, in.path(), stdout_path, environment);
  const TempFile out("");
  ProcessResult result = RunProcessOnFiles(argv, in.path(), out.path(), environment);
  result.out = out.Read();
  return result;
}

ProcessResult RunProcessOnFiles(const std::vector<std::string> &argv, const std::string &stdin_path,
                                const std::string &stdout_path,
                                const std::vector<std::string> &environment) {
  ProcessResult result;
  const TempFile err("");
  const pid_t pid = Start(
      argv, stdin_path, err.path(),
      [&](posix_spawn_file_actions_t *a) {
        posix_spawn_file_actions_addopen(a, 1, stdout_path.c_str(), O_WRONLY | O_TRUNC, 0);
      },
      environment);
  if (pid == 0) return result;
  Wait(pid, &result);
  result.err = err.Read();
  return result;
}

ProcessResult RunProcessWithClosed(const std::vector<std::string> &argv, std::string_view input,
                                   const std::vector<int> &closed) {
  ProcessResult result;
  const TempFile in(input);
  const TempFile out("");
  const TempFile err("");
  const pid_t pid = Start(
      argv, in.path(), err.path(),
      [&](posix_spawn_file_actions_t *a) {
        posix_spawn_file_actions_addopen(a, 1, out.path().c_str(), O_WRONLY | O_TRUNC, 0);
      },
      {}, closed);
  if (pid == 0) return result;
  Wait(pid, &result);
  result.out = out.Read();
  result.err = err.Read();
  return result;
}

ProcessResult RunProcessFedBy(const std::vector<std::string> &argv,
                              const std::function<void(int fd)> &feed,
                              const std::string &stdout_path) {
  const TempFile err("");
  ProcessResult result = RunProcessDriven(
      argv, [&](int fd, pid_t) { feed(fd); }, stdout_path, err.path());
  result.err = err.Read();
  return result;
}

ProcessResult RunProcessDriven(const std::vector<std::string> &argv,
                               const std::function<void(int fd, pid_t pid)> &drive,
                               const std::string &stdout_path, const std::string &stderr_path) {
  ProcessResult result;
  int in[2] = {-1, -1};
  // Close-on-exec, so that the child holds only the read end, as its standard input.
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  const pid_t pid = Start(
      argv, "", stderr_path,
      [&](posix_spawn_file_actions_t *a) {
        posix_spawn_file_actions_addopen(a, 1, stdout_path.c_str(), O_WRONLY | O_TRUNC, 0);
      },
      {}, {}, in[0]);
  close(in[0]);
  if (pid != 0) {
    // A program that stops reading ends the feed with EPIPE, not this process by SIGPIPE:
    // the signal is blocked on the feeding thread, and dropped with it.
    std::thread feeder([&] {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      drive(in[1], pid);
    });
    feeder.join();
  }
  close(in[1]);
  if (pid == 0) return result;
  Wait(pid, &result);
  return result;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

ProcessResult RunProcessIntoHead(const std::vector<std::string> &argv,
                                 const std::string &stdin_path, std::size_t lines) {
  ProcessResult result;
  const TempFile err("");
  int out[2] = {-1, -1};
  // Close-on-exec, so that the child holds only the write end, as its standard output.
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = Start(argv, stdin_path, err.path(), [&](posix_spawn_file_actions_t *a) {
    posix_spawn_file_actions_adddup2(a, out[1], 1);
  });
  close(out[1]);
  // Read up to the end of the wanted lines, then close the pipe with the rest unread.
  std::size_t seen = 0;
  char chunk[4096];
  while (pid != 0 && seen < lines) {
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && seen < lines; ++i) {
      result.out.push_back(chunk[i]);
      if (chunk[i] == '\n') ++seen;
    }
  }
  close(out[0]);
  if (pid == 0) return result;
  Wait(pid, &result);
  result.err = err.Read();
  return result;
}

std::vector<std::string> ToolCommand(const std::string &tool) {
  std::vector<std::string> words;
  const std::string launcher = TVK_TOOL_LAUNCHER;
  std::size_t start = 0;
  while (start < launcher.size()) {
    std::size_t end = launcher.find('|', start);
    if (end == std::string::npos) end = launcher.size();
    if (end > start) words.push_back(launcher.substr(start, end - start));
    start = end + 1;
  }
  words.push_back(tool);
  return words;
}

bool UnderEmulator() { return std::string(TVK_TOOL_LAUNCHER).size() > 0; }

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace tvk::testing
