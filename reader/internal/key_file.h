// Reading a key file: whole, bounded, without blocking on anything that is not a regular
// file, and with the system's reason for every refusal.
#pragma once

#include <string>
#include <string_view>

#include "tvk/reader/error.h"

namespace tvk::reader::internal {

// Reads the file at `path` into `*pem` and its permission bits (st_mode & 07777) into
// `*mode`. Refuses, with Failure::kKey and a message that names the file (escaped for a
// terminal): a file that cannot be opened or read (with the system's reason), anything that
// is not a regular file (saying what it is; a FIFO or a device is never waited on), a file
// larger than 1 MiB and an empty one. The kernel's lack of memory (ENOMEM) gives
// Failure::kOutOfMemory; the reader's own refused allocations throw std::bad_alloc.
bool ReadKeyFile(const std::string &path, std::string *pem, unsigned *mode, Error *error);

// "key file \"PATH\"", the path escaped for a terminal: how every message names the file.
std::string KeyFileName(const std::string &path);

// Puts KeyFileName(path) and ": " before the message of a refusal of what the file holds,
// so that it names the file; the out-of-memory failure keeps its fixed message. Returns
// false, for the refusal's caller to return.
bool NamingKeyFile(const std::string &path, Error *error);

}  // namespace tvk::reader::internal
