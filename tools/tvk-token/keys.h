// The key files of tvk-token: the --key files of read and stream, and the key-id command.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tvk/reader/error.h"
#include "tvk/reader/key_set.h"
#include "tvk/reader/shared_reader.h"

namespace tvk::token_tool {

// Loads the --key files into `reader` in the order given, the first failure ending it;
// false then, with `*error` filled. More files than a reader holds keys (kMaxKeys) are
// refused before any is read (Failure::kKey). A file that group or others may read still loads,
// with one warning line on standard error that names it and its mode, once per file given.
// The same into a set of keys apart (a stream's reload), leaving `*keys` to be dropped on
// failure; the refusals and warnings as above.
bool LoadKeys(const std::vector<std::string> &key_paths, tvk::reader::SharedReader *reader,
              tvk::reader::Error *error);
bool LoadKeys(const std::vector<std::string> &key_paths, tvk::reader::KeySet *keys,
              tvk::reader::Error *error);

// The RequestKey::id() of each key that `keys` (a SharedReader or a KeySet) holds, in their
// order. Throws std::bad_alloc when memory runs out.
template <class Keys>
std::vector<std::string> KeyIds(const Keys &keys) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < keys.key_count(); ++i) ids.push_back(keys.key_id(i));
  return ids;
}

// What `tvk-token key-id --help` prints: its usage, options, output and exit statuses.
extern const char kKeyIdHelp[];

// Runs `tvk-token key-id FILE...` (argv[1] is "key-id") and returns the exit status;
// `write_manual` writes key-id's help, for --help. When its own memory runs out, throws
// std::bad_alloc.
int RunKeyId(int argc, char **argv, void (*write_manual)());

}  // namespace tvk::token_tool
