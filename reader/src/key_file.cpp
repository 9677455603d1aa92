#include "reader/internal/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reader/internal/refusal.h"
#include "reader/internal/throwing.h"

namespace tvk::reader::internal {
namespace {

// A descriptor closed on every return.
struct OpenFile {
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  ~OpenFile() { (void)close(fd); }
  int fd;
};

// The system's text for `error`. strerror_r, unlike strerror, may run on several threads at
// once; glibc's returns its text, the POSIX one fills the buffer: either is taken.
[[maybe_unused]] const char *ReasonText(int /*result*/, const char *buffer) { return buffer; }
[[maybe_unused]] const char *ReasonText(const char *result, const char * /*buffer*/) {
  return result;
}
std::string SystemReason(int error) {
  char buffer[256] = "";
  return ReasonText(strerror_r(error, buffer, sizeof buffer), buffer);
}

// What a file that is not a regular one is, for the refusal.
const char *WhatItIs(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory, ";
  if (S_ISFIFO(mode)) return "a FIFO, ";
  if (S_ISSOCK(mode)) return "a socket, ";
  if (S_ISCHR(mode)) return "a character device, ";
  if (S_ISBLK(mode)) return "a block device, ";
  return "";
}

bool RefuseFile(Error *error, const std::string &path, const char *doing, int reason) {
  if (reason == ENOMEM) return OutOfMemory(error);
  return Refuse(
      error, Failure::kKey,
      std::string("cannot ") + doing + " " + KeyFileName(path) + ": " + SystemReason(reason));
}

bool RefuseNotRegular(Error *error, const std::string &path, mode_t mode) {
  return Refuse(error, Failure::kKey,
                KeyFileName(path) + " is " + WhatItIs(mode) + "not a regular file");
}

}  // namespace

std::string KeyFileName(const std::string &path) {
  return "key file \"" + TerminalText(path) + "\"";
}

bool NamingKeyFile(const std::string &path, Error *error) {
  if (error->failure != Failure::kOutOfMemory) {
    error->message = KeyFileName(path) + ": " + error->message;
  }
  return false;
}

// The file is read with the system's calls alone: the C library's buffered files allocate
// when they open, and a refused allocation there would read as a file that cannot be
// opened. It is opened without blocking, so that a FIFO that nobody writes or a device that
// waits is refused at once instead of holding the program in open(2); O_NONBLOCK changes
// nothing for the regular file that is read.
bool ReadKeyFile(const std::string &path, std::string *pem, unsigned *mode, Error *error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // What a file is outranks why it does not open: a socket cannot be opened at all
    // (ENXIO, "No such device or address"), nor can a device without its driver.
    const int reason = errno;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      return RefuseNotRegular(error, path, status.st_mode);
    }
    return RefuseFile(error, path, "open", reason);
  }
  const OpenFile file{fd};
  struct stat status {};
  if (fstat(fd, &status) != 0) return RefuseFile(error, path, "read", errno);
  if (!S_ISREG(status.st_mode)) return RefuseNotRegular(error, path, status.st_mode);
  *mode = static_cast<unsigned>(status.st_mode & 07777);
  // A PEM private key is a few KB; refusing anything much larger keeps a wrong path (a
  // huge file) from being read whole.
  constexpr std::size_t kMaxKeyBytes = 1 << 20;
  pem->clear();
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return RefuseFile(error, path, "read", errno);
    }
    pem->append(chunk, static_cast<std::size_t>(n));
    if (pem->size() > kMaxKeyBytes) {
      return Refuse(error, Failure::kKey, KeyFileName(path) + " is larger than 1 MiB");
    }
  }
  if (pem->empty()) return Refuse(error, Failure::kKey, KeyFileName(path) + " is empty");
  return true;
}

}  // namespace tvk::reader::internal
