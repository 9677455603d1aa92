#include "options.h"

#include <charconv>
#include <utility>

#include "option_value.h"
#include "report.h"
#include "tvk/reader/send_time.h"

namespace tvk::token_tool {
namespace {

std::optional<std::int64_t> ParseSeconds(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes a leading minus but no plus or space, and stops at the first non-digit: "12x"
  // gives 12 with `end` at the x, so it is refused.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  if (value > tvk::reader::kMaxReferenceSeconds || value < -tvk::reader::kMaxReferenceSeconds) {
    return {};
  }
  return value;
}

}  // namespace

int ParseCommandLine(int argc, char **argv, void (*write_manual)(), CommonOptions *options,
                     const OtherWord &other) {
  using tvk::tools::IsOption;
  bool options_done = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view name) {
      return tvk::tools::OptionValue(argc, argv, &i, name);
    };
    // A command that takes none of the common options (options null) meets them as words of
    // its own, as unknown options.
    auto is_option = [&](std::string_view name) {
      return options != nullptr && !options_done && IsOption(arg, name);
    };
    if (!options_done && (arg == "--help" || arg == "-h")) {
      write_manual();
      return kExitRead;
    }
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (options != nullptr && !options_done && arg == "--json") {
      options->json = true;
    } else if (is_option("--key")) {
      std::optional<std::string> path = value("--key");
      if (!path) return UsageError("--key needs a file");
      options->key_paths.push_back(std::move(*path));
    } else if (is_option("--now")) {
      const std::optional<std::string> text = value("--now");
      if (!text) return UsageError("--now needs a number of seconds");
      options->now = ParseSeconds(*text);
      if (!options->now) {
        return UsageErrorNaming("--now ", *text, " is not a whole number of seconds within +-2^62");
      }
    } else {
      const bool option = !options_done && arg.size() > 1 && arg[0] == '-';
      const int status = other(arg, option, &i);
      if (status == kUnknownOption) return UsageErrorNaming("unknown option ", arg, "");
      if (status != kGoOn) return status;
    }
  }
  return kGoOn;
}

}  // namespace tvk::token_tool
