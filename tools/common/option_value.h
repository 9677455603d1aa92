// The long options of the tools' command lines, "--name VALUE" or "--name=VALUE".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tvk::tools {

// Whether `arg` is option `name`, alone or with "=VALUE".
inline bool IsOption(std::string_view arg, std::string_view name) {
  return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                         arg[name.size()] == '=');
}

// The value of option `name` in argv[*i]: what follows its '=', or else the next word, past
// which *i then moves. Nothing when argv[*i] is not the option or its value is missing.
inline std::optional<std::string> OptionValue(int argc, char **argv, int *i,
                                              std::string_view name) {
  const std::string_view arg = argv[*i];
  if (arg == name) {
    if (*i + 1 >= argc) return {};
    return std::string(argv[++*i]);
  }
  if (IsOption(arg, name)) return std::string(arg.substr(name.size() + 1));
  return {};
}

}  // namespace tvk::tools
