// tvk-token: reads a request token and shows what it carries.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "option_value.h"
#include "stream.h"
#include "throwing_text.h"
#include "tool_error.h"
#include "tvk/reader/token_reader.h"

namespace {

using tvk::reader::Failure;
using tvk::token_tool::TerminalTextOrThrow;
using tvk::tools::IsOption;
using tvk::tools::OptionValue;

// Exit statuses; the --help text lists them.
enum Exit : int {
  kExitRead = 0,
  kExitUsage = 1,
  kExitMalformedToken = 2,
  kExitKey = 3,
  kExitDecrypt = 4,
  kExitPlaintext = 5,
  kExitOutOfMemory = 6,
};

// A token is under 1 KB; standard input beyond this is not a token.
constexpr std::size_t kMaxStdinBytes = 1 << 20;

constexpr const char *kUsage =
    "usage: tvk-token read [--key PRIVATE.pem] [--now UNIX_SECONDS] [--json] TOKEN\n"
    "       tvk-token stream --key PRIVATE.pem [--json] [--jobs N] [--now UNIX_SECONDS]\n"
    "       tvk-token --help\n"
    "\n"
    "Takes a request token apart: checks its characters and mask, undoes the scrambling\n"
    "and the mask, and places the 24-bit time prefix at the instant nearest to --now\n"
    "(default: the clock). With --key, decrypts the encrypted text (RSA OAEP SHA-1) and\n"
    "shows uid, content, volume, duration and appid. TOKEN '-' reads standard input\n"
    "(at most 1 MiB; one trailing newline, or CR LF, is dropped).\n"
    "\n"
    "  --key PRIVATE.pem     PEM private key (PKCS#8 or PKCS#1, no passphrase)\n"
    "  --now UNIX_SECONDS    reference instant for the send time, within +-2^62\n"
    "  --json                one JSON object instead of text; on failure the error\n"
    "                        object {\"status\":\"error\",\"code\":EXIT,\"message\":TEXT,\n"
    "                        \"position\":INDEX or null}\n"
    "  --key=FILE and --now=N work too; -- ends the options.\n"
    "\n"
    "Output: uid and content may hold any bytes and are shown escaped. Text: in double\n"
    "quotes; \\\" \\\\ \\n \\r \\t; other control bytes, DEL and invalid UTF-8 as \\xHH;\n"
    "invisible, bidirectional and other format characters as \\u{XXXX}. JSON: pure\n"
    "ASCII, \\uXXXX for everything else (U+FFFD for invalid bytes; modified UTF-8 is\n"
    "decoded), \"content_hex\" holds the content's exact bytes, \"volume\" is a number\n"
    "or null (\"volume_text\" holds the text), \"sent_utc\" is null for a year outside\n"
    "0000..9999. Without --key, \"decrypted\" is false and \"request\" null.\n"
    "\n"
    "On failure one line goes to standard error (a bad byte shows as 0xHH); positions\n"
    "count from 0: the index of the first bad character in the token, or the byte\n"
    "offset in the plaintext. The key is loaded first.\n"
    "\n"
    "Memory running out, in the tool or inside OpenSSL, is never reported as bad\n"
    "input: the line is \"tvk-token: out of memory\" and the status 6; with --json the\n"
    "error object has code 6 and position null.\n"
    "\n"
    "exit status: 0 read, 1 usage error or standard input/output failed, 2 malformed\n"
    "token (characters, mask, length, time prefix or base64), 3 key cannot be\n"
    "loaded, 4 encrypted text does not decrypt, 5 plaintext does not parse,\n"
    "6 out of memory\n";

// Set once the command line asks for JSON: failures then also print the error object.
bool json_errors = false;

// The out-of-memory line alone, for a run whose standard output holds other lines: fixed
// text, which needs no memory to write.
int OutOfMemoryLine() {
  std::cerr << "tvk-token: out of memory\n";
  return kExitOutOfMemory;
}

// The out-of-memory line and error object (tool_error.h's, written out), fixed text too.
int OutOfMemory() {
  OutOfMemoryLine();
  if (json_errors) {
    std::cout
        << "{\"status\":\"error\",\"code\":6,\"message\":\"out of memory\",\"position\":null}\n";
    std::cout.flush();
  }
  return kExitOutOfMemory;
}

int Fail(int status, const std::string &what, std::optional<std::size_t> position = {}) {
  if (status == kExitOutOfMemory) return OutOfMemory();
  // Both texts are made before either is written, so that memory running out while making
  // them leaves only the out-of-memory line.
  std::string line;
  std::string object;
  try {
    line = "tvk-token: " + what + "\n";
    if (json_errors) {
      object = tvk::tools::ErrorObject(status, tvk::token_tool::JsonStringOrThrow(what), position);
    }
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

int UsageError(const std::string &what) {
  return Fail(kExitUsage, what + " (try 'tvk-token --help')");
}

// Where a failure lies: a character of the token or a byte of the plaintext.
std::optional<std::size_t> PositionOf(const tvk::reader::Error &error) {
  if (error.failure == Failure::kMalformedToken || error.failure == Failure::kPlaintext) {
    return error.position;
  }
  return {};
}

std::optional<std::int64_t> ParseSeconds(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  if (value > tvk::reader::kMaxReferenceSeconds || value < -tvk::reader::kMaxReferenceSeconds) {
    return {};
  }
  return value;
}

// Reads standard input whole (bounded) and drops one trailing "\n" or "\r\n".
bool ReadStdin(std::string *token, std::string *problem) {
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
    token->append(chunk, n);
    if (token->size() > kMaxStdinBytes) {
      *problem = "standard input holds more than 1 MiB; a token is under 1 KB";
      return false;
    }
  }
  if (std::ferror(stdin) != 0) {
    *problem = "cannot read standard input";
    return false;
  }
  if (!token->empty() && token->back() == '\n') {
    token->pop_back();
    if (!token->empty() && token->back() == '\r') token->pop_back();
  }
  return true;
}

int ExitFor(Failure failure) {
  switch (failure) {
    case Failure::kNone:
      return kExitRead;
    case Failure::kMalformedToken:
      return kExitMalformedToken;
    case Failure::kKey:
      return kExitKey;
    case Failure::kDecrypt:
      return kExitDecrypt;
    case Failure::kPlaintext:
      return kExitPlaintext;
    case Failure::kOutOfMemory:
      return kExitOutOfMemory;
  }
  return kExitUsage;
}

const char *Stage(Failure failure) {
  switch (failure) {
    case Failure::kMalformedToken:
      return "malformed token: ";
    case Failure::kKey:
      return "cannot load key: ";
    case Failure::kDecrypt:
      return "does not decrypt: ";
    case Failure::kPlaintext:
      return "plaintext does not parse: ";
    case Failure::kOutOfMemory:  // the message says it all
    case Failure::kNone:
      break;
  }
  return "";
}

int Read(int argc, char **argv) {
  std::optional<std::string> key_path;
  std::optional<std::int64_t> now;
  bool json = false;
  std::optional<std::string> token_arg;
  bool options_done = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view name) { return OptionValue(argc, argv, &i, name); };
    if (!options_done && (arg == "--help" || arg == "-h")) {
      std::cout << kUsage << tvk::token_tool::kStreamHelp;
      return kExitRead;
    }
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--json") {
      json = true;
    } else if (!options_done && IsOption(arg, "--key")) {
      key_path = value("--key");
      if (!key_path) return UsageError("--key needs a file");
    } else if (!options_done && IsOption(arg, "--now")) {
      const std::optional<std::string> text = value("--now");
      if (!text) return UsageError("--now needs a number of seconds");
      now = ParseSeconds(*text);
      if (!now) {
        return UsageError("--now \"" + TerminalTextOrThrow(*text) +
                          "\" is not a whole number of seconds within +-2^62");
      }
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option \"" + TerminalTextOrThrow(arg) + "\"");
    } else if (token_arg) {
      return UsageError("more than one TOKEN given");
    } else {
      token_arg = std::string(arg);
    }
  }
  if (!token_arg) return UsageError("no TOKEN given");

  std::string token = *token_arg;
  if (token == "-") {
    token.clear();
    std::string problem;
    if (!ReadStdin(&token, &problem)) return Fail(kExitUsage, problem);
  }

  // The key comes first: a key that cannot be loaded is wrong for every token.
  tvk::reader::Error error;
  tvk::reader::RequestKey key;
  if (key_path && !key.LoadPemFile(*key_path, &error)) {
    return Fail(ExitFor(error.failure), Stage(error.failure) + error.message, PositionOf(error));
  }
  const std::int64_t reference = now ? *now : static_cast<std::int64_t>(std::time(nullptr));
  tvk::reader::Reading reading;
  const Failure failure =
      tvk::reader::ReadToken(token, key_path ? &key : nullptr, reference, &reading, &error);
  if (failure != Failure::kNone) {
    return Fail(ExitFor(failure), Stage(failure) + error.message, PositionOf(error));
  }
  const std::string shown = json ? tvk::token_tool::RenderJsonOrThrow(reading)
                                 : tvk::token_tool::RenderHumanOrThrow(reading);
  std::cout << shown;
  std::cout.flush();
  if (!std::cout) return Fail(kExitUsage, "cannot write standard output");
  return kExitRead;
}

}  // namespace

// A refused allocation in the tool's own code (copying an argument or the token, reading
// standard input, making a message) ends here, before anything has been written.
int main(int argc, char **argv) try {
  // --json before "--" asks for JSON, also for an error found before it.
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    json_errors |= std::string_view(argv[i]) == "--json";
  }
  if (argc < 2) return UsageError("no command given");
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage << tvk::token_tool::kStreamHelp;
    return kExitRead;
  }
  if (command == "stream") {
    const tvk::token_tool::CommandParts parts = {Fail,  UsageError, ParseSeconds,    ExitFor,
                                                 Stage, PositionOf, OutOfMemoryLine, kExitUsage,
                                                 kUsage};
    return tvk::token_tool::RunStream(argc, argv, parts);
  }
  if (command != "read") {
    return UsageError("unknown command \"" + TerminalTextOrThrow(command) + "\"");
  }
  return Read(argc, argv);
} catch (const std::bad_alloc &) {
  return OutOfMemory();
}
