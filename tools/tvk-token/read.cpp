#include "read.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "keys.h"
#include "options.h"
#include "report.h"
#include "tvk/reader/render.h"
#include "tvk/reader/shared_reader.h"
#include "tvk/reader/token_reader.h"

namespace tvk::token_tool {

const char kReadHelp[] =
    "usage: tvk-token read [--key PRIVATE.pem]... [--now UNIX_SECONDS] [--json] TOKEN\n"
    "\n"
    "Takes a request token apart: checks its characters and mask, undoes the scrambling\n"
    "and the mask, and places the 24-bit time prefix at the instant nearest to --now\n"
    "(default: the clock). With --key, decrypts the encrypted text (RSA OAEP SHA-1) and\n"
    "shows uid, content, volume, duration and appid. TOKEN '-' reads standard input\n"
    "(at most 1 MiB; one trailing newline, or CR LF, is dropped).\n"
    "\n"
    "  --key PRIVATE.pem     PEM private key (PKCS#8 or PKCS#1, no passphrase), RSA of\n"
    "                        2048 bits or more, alone in its file; again\n"
    "                        for each further key, at most 16, while a key is rotated:\n"
    "                        each is tried at most once on a token, the one that read\n"
    "                        the most of the recent tokens first. Anything but a\n"
    "                        regular file (a FIFO, a directory, a device) is refused\n"
    "                        at once, saying what it is; a file that cannot be read\n"
    "                        says why; one that holds anything else (a public key,\n"
    "                        two keys, a certificate, DER) says what. A file\n"
    "                        that group or others can read still loads, with one\n"
    "                        warning line on standard error naming it and its mode\n"
    "  --now UNIX_SECONDS    reference instant for the send time, within +-2^62\n"
    "  --json                one JSON object instead of text; on failure the error\n"
    "                        object {\"status\":\"error\",\"code\":EXIT,\"message\":TEXT,\n"
    "                        \"position\":INDEX or null}\n"
    "  --help, -h            this text\n"
    "  --key=FILE and --now=N work too; -- ends the options.\n"
    "\n"
    "Output: uid and content may hold any bytes and are shown escaped. Text: in double\n"
    "quotes, decoded as the app's modified UTF-8 (C0 80 is U+0000, two encoded\n"
    "surrogates are one character above U+FFFF); \\\" \\\\ \\n \\r \\t; other control bytes\n"
    "(00 among them), DEL and each byte that is no part of modified UTF-8 (invalid\n"
    "bytes, four-byte forms, unpaired surrogates) as \\xHH; U+0000, C1 controls (NEL\n"
    "among them), every Unicode space but the ASCII one, line and paragraph\n"
    "separators, format characters (invisible, bidirectional), default-ignorable\n"
    "code points, noncharacters and blanks such as U+2800 (a table made from Unicode\n"
    "15.0's data) as \\u{XXXX}, so that nothing shows as a blank or a break but a\n"
    "space. Unescaped as stream's text form is (tvk-token stream --help), the text\n"
    "gives back exactly the bytes of \"uid_hex\" and \"content_hex\". JSON: pure\n"
    "ASCII, \\uXXXX for everything else (U+FFFD for invalid bytes; modified UTF-8 is\n"
    "decoded, so a string shows the text, not its bytes), \"uid_hex\" and\n"
    "\"content_hex\" hold the exact bytes, \"volume\" is a number or null\n"
    "(\"volume_text\" holds the text), \"sent_utc\" is null for a year outside\n"
    "0000..9999. Without --key, \"decrypted\" is false and \"request\" null.\n"
    "\n"
    "Identities, \"sha256:\" and lower-case hex: token_id (JSON \"token_id\") is the\n"
    "SHA-256 of the encrypted text, the same for every token of that text whatever\n"
    "its mask and time prefix, and new at every encryption; key (JSON \"key\", null\n"
    "without one) names the key that decrypted it, as\n"
    "  openssl pkey -in PRIVATE.pem -pubout -outform DER | sha256sum\n"
    "prints it.\n"
    "\n"
    "On failure one line goes to standard error (a bad byte shows as 0xHH); positions\n"
    "count from 0: the index of the first bad character in the token, or the byte\n"
    "offset in the plaintext. The keys are loaded first. With more than one key, a\n"
    "text that none decrypts says how many were tried.\n"
    "\n"
    "Memory running out, in the tool or inside OpenSSL, is never reported as bad\n"
    "input: the line is \"tvk-token: out of memory\" and the status 6; with --json the\n"
    "error object has code 6 and position null.\n"
    "\n"
    "exit status: 0 read, 1 usage error or standard input/output failed, 2 malformed\n"
    "token (characters, mask, length, time prefix or base64), 3 key cannot be\n"
    "loaded, 4 encrypted text does not decrypt, 5 plaintext does not parse,\n"
    "6 out of memory\n";

namespace {

using tvk::reader::Failure;

// A token is under 1 KB; standard input beyond this is not a token.
constexpr std::size_t kMaxStdinBytes = 1 << 20;

// Reads standard input whole (bounded) and drops one trailing "\n" or "\r\n".
bool ReadStdin(std::string *token, std::string *problem) {
  char chunk[4096];
  std::size_t n = 0;
  errno = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
    token->append(chunk, n);
    if (token->size() > kMaxStdinBytes) {
      *problem = "standard input holds more than 1 MiB; a token is under 1 KB";
      return false;
    }
  }
  if (std::ferror(stdin) != 0) {
    // fread leaves the system's reason in errno, as stream's read(2) does.
    *problem = std::string("cannot read standard input: ") + std::strerror(errno);
    return false;
  }
  if (!token->empty() && token->back() == '\n') {
    token->pop_back();
    if (!token->empty() && token->back() == '\r') token->pop_back();
  }
  return true;
}

}  // namespace

int RunRead(int argc, char **argv, void (*write_manual)()) {
  CommonOptions options;
  std::optional<std::string> token_arg;
  const int status = ParseCommandLine(argc, argv, write_manual, &options,
                                      [&](std::string_view word, bool option, int *) {
                                        if (option) return kUnknownOption;
                                        if (token_arg)
                                          return UsageError("more than one TOKEN given");
                                        token_arg = std::string(word);
                                        return kGoOn;
                                      });
  if (status != kGoOn) return status;
  if (!token_arg) return UsageError("no TOKEN given");

  std::string token = *token_arg;
  if (token == "-") {
    token.clear();
    std::string problem;
    if (!ReadStdin(&token, &problem)) return Fail(kExitUsage, problem);
  }

  // The keys come first: a key that cannot be loaded is wrong for every token.
  tvk::reader::Error error;
  tvk::reader::SharedReader reader;
  if (!LoadKeys(options.key_paths, &reader, &error)) return Fail(error);
  const std::int64_t reference =
      options.now ? *options.now : static_cast<std::int64_t>(std::time(nullptr));
  tvk::reader::Reading reading;
  const Failure failure = reader.loaded()
                              ? reader.Read(token, reference, &reading, &error)
                              : tvk::reader::ReadToken(token, nullptr, reference, &reading, &error);
  if (failure != Failure::kNone) return Fail(error);
  std::string shown;
  const bool made = options.json ? tvk::reader::RenderJson(reading, &shown)
                                 : tvk::reader::RenderHuman(reading, &shown);
  if (!made) return OutOfMemory();
  return WriteStandardOutput(shown);
}

}  // namespace tvk::token_tool
