#include "keys.h"

namespace tvk::token_tool {

bool LoadKeys(const std::vector<std::string> &key_paths, tvk::reader::SharedReader *reader,
              tvk::reader::Error *error) {
  for (const std::string &path : key_paths) {
    if (!reader->AddPemFile(path, error)) return false;
  }
  return true;
}

}  // namespace tvk::token_tool
