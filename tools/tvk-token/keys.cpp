#include "keys.h"

#include <cstdio>
#include <iostream>
#include <string_view>

#include "options.h"
#include "report.h"
#include "tvk/reader/key_limit.h"
#include "tvk/reader/request_key.h"
#include "tvk/reader/text_escape.h"

namespace tvk::token_tool {

const char kKeyIdHelp[] =
    "usage: tvk-token key-id FILE...\n"
    "\n"
    "Prints, for each PEM key file, public (\"PUBLIC KEY\", \"RSA PUBLIC KEY\") or\n"
    "private, RSA of 2048 bits or more alone in its file, one line\n"
    "\"sha256:ID  FILE\": ID is exactly what read and stream print as key for\n"
    "tokens of that key (the SHA-256 of its public half's SubjectPublicKeyInfo\n"
    "DER), so both halves of a key give the same line. A file that cannot be used\n"
    "gets its line on standard error, as read and stream refuse it, and the others\n"
    "are still printed.\n"
    "\n"
    "  --help, -h    this text\n"
    "  --            ends the options: every later word is a FILE\n"
    "\n"
    "exit status: 0 every file gave its id, 1 usage error or standard output failed,\n"
    "3 a file did not give its id, 6 out of memory\n";

namespace {

// The warning for a private key file that others may read: made whole before it is
// written, so that memory running out leaves no part of it.
bool WarnIfOpen(const std::string &path, const tvk::reader::KeyFile &file,
                tvk::reader::Error *error) {
  if (!file.ReadableByOthers()) return true;
  std::string shown;
  if (!tvk::reader::TerminalText(path, &shown, error)) return false;
  // Octal padded to four digits, so mode 0644 shows as "0644"; snprintf cuts whatever would not
  // fit in seven characters and the null.
  char mode[8];
  (void)std::snprintf(mode, sizeof mode, "%04o", file.mode);
  const std::string line = "tvk-token: warning: key file \"" + shown + "\" has mode " + mode +
                           ": group or others can read the private key\n";
  std::cerr << line;
  return true;
}

}  // namespace

bool LoadKeys(const std::vector<std::string> &key_paths, tvk::reader::KeySet *keys,
              tvk::reader::Error *error) {
  // The count is known before any file is read: more keys than a reader holds are refused
  // at once, not after the first 16 have loaded.
  if (key_paths.size() > tvk::reader::kMaxKeys) {
    error->failure = tvk::reader::Failure::kKey;
    error->position = 0;
    error->message = std::to_string(key_paths.size()) +
                     " key files given; a reader holds at most " +
                     std::to_string(tvk::reader::kMaxKeys) + " keys";
    return false;
  }
  for (const std::string &path : key_paths) {
    tvk::reader::KeyFile file;
    if (!keys->AddPemFile(path, error, &file)) return false;
    if (!WarnIfOpen(path, file, error)) return false;
  }
  return true;
}

bool LoadKeys(const std::vector<std::string> &key_paths, tvk::reader::SharedReader *reader,
              tvk::reader::Error *error) {
  tvk::reader::KeySet keys;
  if (!LoadKeys(key_paths, &keys, error)) return false;
  reader->Replace(&keys);
  return true;
}

int RunKeyId(int argc, char **argv, void (*write_manual)()) {
  std::vector<std::string> paths;
  const int parsed = ParseCommandLine(argc, argv, write_manual, nullptr,
                                      [&](std::string_view word, bool option, int *) {
                                        if (option) return kUnknownOption;
                                        paths.emplace_back(word);
                                        return kGoOn;
                                      });
  if (parsed != kGoOn) return parsed;
  if (paths.empty()) return UsageError("key-id needs a FILE");
  int status = kExitRead;
  for (const std::string &path : paths) {
    tvk::reader::Error error;
    std::string id;
    std::string shown;
    if (!tvk::reader::KeyIdOfPemFile(path, &id, &error)) {
      status = Fail(error);
      if (status == kExitOutOfMemory) return status;
      continue;
    }
    if (!tvk::reader::TerminalText(path, &shown)) return OutOfMemory();
    if (WriteStandardOutput(id + "  " + shown + "\n") != kExitRead) return kExitUsage;
  }
  return status;
}

}  // namespace tvk::token_tool
