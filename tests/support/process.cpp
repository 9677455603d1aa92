#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_file.h"

extern char **environ;

// The emulator's words joined with '|', empty on a host build; set by tests/support.
#ifndef TVK_TOOL_LAUNCHER
#define TVK_TOOL_LAUNCHER ""
#endif

namespace tvk::testing {

ProcessResult RunProcess(const std::vector<std::string> &argv, std::string_view input,
                         const std::string &stdout_path,
                         const std::vector<std::string> &environment) {
  ProcessResult result;
  const TempFile in(input);
  const TempFile out("");
  const TempFile err("");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.path().c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1,
                                   stdout_path.empty() ? out.path().c_str() : stdout_path.c_str(),
                                   O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_TRUNC, 0);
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
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
  if (spawned != 0) return result;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (stdout_path.empty()) result.out = out.Read();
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

}  // namespace tvk::testing
