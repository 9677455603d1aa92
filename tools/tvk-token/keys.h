// The --key files of read and stream.
#pragma once

#include <string>
#include <vector>

#include "tvk/reader/error.h"
#include "tvk/reader/shared_reader.h"

namespace tvk::token_tool {

// Loads the --key files into `reader` in the order given, the first failure ending it;
// false then, with `*error` filled.
bool LoadKeys(const std::vector<std::string> &key_paths, tvk::reader::SharedReader *reader,
              tvk::reader::Error *error);

}  // namespace tvk::token_tool
