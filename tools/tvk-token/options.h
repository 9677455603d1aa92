// The command lines of tvk-token's commands: the options read and stream both take, and the
// one walk over the words that hands each other word to the command.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvk::token_tool {

// What read and stream both take on their command lines.
struct CommonOptions {
  std::vector<std::string> key_paths;  // --key, each time it is given
  std::optional<std::int64_t> now;     // --now
  bool json = false;                   // --json
};

// ParseCommandLine's callback returns this to go on with the next word.
inline constexpr int kGoOn = -1;
// ...and this for an option it does not know.
inline constexpr int kUnknownOption = -2;

// A word that is none of the common options, given as (word, whether it is an option, &i)
// for argv[i]: an option may take a value and move i past it. Returns kGoOn, kUnknownOption
// (for an option only) or the status to end with.
using OtherWord = std::function<int(std::string_view word, bool option, int *i)>;

// Reads the words after the command (argv[2] on), in order: "--help" or "-h" writes the
// command's help with `write_manual` and ends with status 0; "--" makes every later word an
// operand; --json, --key (any number of times) and --now (also as --key=FILE, --now=N)
// fill `*options`, and a bad value ends with a usage error; every other word goes to
// `other`. A command that takes none of the common options (key-id) passes null `options`,
// and they go to `other` as the options they are. Returns kGoOn when every word was taken,
// else the status to end with.
int ParseCommandLine(int argc, char **argv, void (*write_manual)(), CommonOptions *options,
                     const OtherWord &other);

}  // namespace tvk::token_tool
