// The command line that starts a built tool from a test: the tool's path,
// behind the cross build's emulator when there is one (TVK_TOOL_LAUNCHER, the
// emulator's words joined with '|', empty on a host build). A test that runs
// under qemu-user cannot exec a foreign binary directly.
#ifndef TVK_TESTS_SUPPORT_TOOL_COMMAND_H
#define TVK_TESTS_SUPPORT_TOOL_COMMAND_H

#include <string>
#include <vector>

#ifndef TVK_TOOL_LAUNCHER
#define TVK_TOOL_LAUNCHER ""
#endif

namespace tvk_test {

inline std::vector<std::string> tool_command(const std::string &tool) {
  std::vector<std::string> words;
  const std::string launcher = TVK_TOOL_LAUNCHER;
  size_t start = 0;
  while (start < launcher.size()) {
    size_t end = launcher.find('|', start);
    if (end == std::string::npos) end = launcher.size();
    if (end > start) words.push_back(launcher.substr(start, end - start));
    start = end + 1;
  }
  words.push_back(tool);
  return words;
}

}  // namespace tvk_test

#endif  // TVK_TESTS_SUPPORT_TOOL_COMMAND_H
