#include "report.h"

#include <charconv>
#include <iostream>
#include <iterator>
#include <new>
#include <utility>

#include "option_value.h"
#include "throwing_text.h"
#include "tool_error.h"
#include "tvk/reader/send_time.h"

namespace tvk::token_tool {
namespace {

using tvk::reader::Failure;

// One row for each failure of the reader, in its order.
constexpr FailureReport kReports[] = {
    {kExitRead, false, false, ""},                               // kNone
    {kExitMalformedToken, true, true, "malformed token: "},      // kMalformedToken
    {kExitKey, false, false, "cannot load key: "},               // kKey
    {kExitDecrypt, false, true, "does not decrypt: "},           // kDecrypt
    {kExitPlaintext, true, true, "plaintext does not parse: "},  // kPlaintext
    {kExitOutOfMemory, false, false, ""},  // kOutOfMemory: the message says it all
};
static_assert(std::size(kReports) == static_cast<std::size_t>(Failure::kOutOfMemory) + 1,
              "one row for each failure of the reader, in its order");

// Set once the command line asks for JSON.
bool json_errors = false;

std::optional<std::int64_t> ParseSeconds(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  if (value > tvk::reader::kMaxReferenceSeconds || value < -tvk::reader::kMaxReferenceSeconds) {
    return {};
  }
  return value;
}

}  // namespace

const FailureReport &ReportFor(Failure failure) {
  const auto row = static_cast<std::size_t>(failure);
  // A failure the table does not know is not the input's: a usage status, no prefix.
  static constexpr FailureReport kUnknown = {kExitUsage, false, false, ""};
  return row < std::size(kReports) ? kReports[row] : kUnknown;
}

bool IsTokenFault(int status) {
  for (const FailureReport &report : kReports) {
    if (report.status == status) return report.token_fault;
  }
  return false;
}

std::string MessageOf(const tvk::reader::Error &error) {
  return ReportFor(error.failure).prefix + error.message;
}

std::optional<std::size_t> PositionOf(const tvk::reader::Error &error) {
  if (ReportFor(error.failure).positioned) return error.position;
  return {};
}

void ReportAsJsonIfAsked(int argc, char **argv) {
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    json_errors |= std::string_view(argv[i]) == "--json";
  }
}

int OutOfMemoryLine() {
  std::cerr << "tvk-token: out of memory\n";
  return kExitOutOfMemory;
}

// The error object is tool_error.h's, written out.
int OutOfMemory() {
  OutOfMemoryLine();
  if (json_errors) {
    std::cout
        << "{\"status\":\"error\",\"code\":6,\"message\":\"out of memory\",\"position\":null}\n";
    std::cout.flush();
  }
  return kExitOutOfMemory;
}

int Fail(int status, const std::string &what, std::optional<std::size_t> position) {
  if (status == kExitOutOfMemory) return OutOfMemory();
  // Both texts are made before either is written, so that memory running out while making
  // them leaves only the out-of-memory line.
  std::string line;
  std::string object;
  try {
    line = "tvk-token: " + what + "\n";
    if (json_errors) object = tvk::tools::ErrorObject(status, JsonStringOrThrow(what), position);
  } catch (const std::bad_alloc &) {
    return OutOfMemory();
  }
  std::cerr << line;
  if (json_errors) {
    std::cout << object;
    std::cout.flush();
  }
  return status;
}

int Fail(const tvk::reader::Error &error) {
  const FailureReport &report = ReportFor(error.failure);
  if (report.status == kExitOutOfMemory) return OutOfMemory();
  std::string what;
  try {
    what = MessageOf(error);
  } catch (const std::bad_alloc &) {
    return OutOfMemory();
  }
  return Fail(report.status, what, PositionOf(error));
}

int UsageError(const std::string &what) {
  return Fail(kExitUsage, what + " (try 'tvk-token --help')");
}

bool LoadKeys(const std::vector<std::string> &key_paths, tvk::reader::SharedReader *reader,
              tvk::reader::Error *error) {
  for (const std::string &path : key_paths) {
    if (!reader->AddPemFile(path, error)) return false;
  }
  return true;
}

int ParseCommandLine(int argc, char **argv, void (*write_manual)(), CommonOptions *options,
                     const OtherWord &other) {
  using tvk::tools::IsOption;
  bool options_done = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view name) {
      return tvk::tools::OptionValue(argc, argv, &i, name);
    };
    auto is_option = [&](std::string_view name) { return !options_done && IsOption(arg, name); };
    if (!options_done && (arg == "--help" || arg == "-h")) {
      write_manual();
      return kExitRead;
    }
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--json") {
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
        return UsageError("--now \"" + TerminalTextOrThrow(*text) +
                          "\" is not a whole number of seconds within +-2^62");
      }
    } else {
      const bool option = !options_done && arg.size() > 1 && arg[0] == '-';
      const int status = other(arg, option, &i);
      if (status == kUnknownOption) {
        return UsageError("unknown option \"" + TerminalTextOrThrow(arg) + "\"");
      }
      if (status != kGoOn) return status;
    }
  }
  return kGoOn;
}

}  // namespace tvk::token_tool
