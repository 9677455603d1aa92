#include "line_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace tvk::token_tool {
namespace {

constexpr std::size_t kReadChunk = std::size_t{64} << 10;

// A descriptor of the reader's own, moved above the standard three when it landed on one
// of them (they were closed at the program's start). False when that fails.
bool AboveStandard(int *fd) {
  if (*fd > STDERR_FILENO) return true;
  const int moved = fcntl(*fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(*fd);
  *fd = moved;
  return moved >= 0;
}

}  // namespace

LineReader::LineReader(int fd, ByteBudget *budget, std::size_t longest) noexcept
    : fd_(fd), budget_(budget), longest_(longest) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0 || !AboveStandard(&wake_[0]) ||
      !AboveStandard(&wake_[1])) {
    for (int &end : wake_) {
      if (end >= 0) close(end);
      end = -1;
    }
  }
}

LineReader::~LineReader() {
  budget_->Free(&line_);
  for (const int end : wake_) {
    if (end >= 0) close(end);
  }
}

void LineReader::Stop() noexcept {
  stopped_.store(true);
  if (wake_[1] >= 0) {
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
  }
}

LineReader::End LineReader::Run(LineSink *sink, int *read_error) {
  std::vector<char> chunk;
  try {
    chunk.resize(kReadChunk);
  } catch (const std::bad_alloc &) {
    return End::kOutOfMemory;
  }
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  const nfds_t nfds = wake_[0] >= 0 ? 2 : 1;
  for (;;) {
    if (poll(fds, nfds, -1) < 0) {
      if (errno == EINTR) continue;
      *read_error = errno;
      return End::kReadFailed;
    }
    if (stopped_.load()) return End::kStopped;
    if (fds[0].revents == 0) continue;
    const ssize_t n = read(fd_, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      *read_error = errno;
      return End::kReadFailed;
    }
    if (n == 0) break;
    const char *p = chunk.data();
    const char *const end = p + n;
    while (p < end) {
      const auto *lf = static_cast<const char *>(std::memchr(p, '\n', end - p));
      const char *const stop = lf != nullptr ? lf : end;
      End why = End::kStopped;
      if (!Append(p, static_cast<std::size_t>(stop - p), &why)) return why;
      if (lf != nullptr && !FinishLine(true, sink)) return End::kStopped;
      p = lf != nullptr ? lf + 1 : end;
    }
    if (!sink->Idle()) return End::kStopped;
  }
  if ((!line_.empty() || overflow_) && !FinishLine(false, sink)) return End::kStopped;
  return End::kInput;
}

bool LineReader::Append(const char *bytes, std::size_t n, End *end) {
  if (n == 0) return true;
  if (overflow_) {
    long_size_ += n;
    long_last_cr_ = bytes[n - 1] == '\r';
    return true;
  }
  // One byte more than the longest line is kept, for the CR of a line of that length.
  const std::size_t kept = longest_ + 1;
  if (line_.size() + n > kept) {
    overflow_ = true;
    long_size_ = line_.size() + n;
    long_last_cr_ = bytes[n - 1] == '\r';
    budget_->Free(&line_);
    return true;
  }
  if (line_.size() + n > line_.capacity()) {
    try {
      if (!budget_->Grow(&line_, kept)) {
        *end = End::kStopped;
        return false;
      }
    } catch (const std::bad_alloc &) {
      *end = End::kOutOfMemory;
      return false;
    }
  }
  line_.append(bytes, n);  // within the capacity: allocates nothing
  return true;
}

bool LineReader::FinishLine(bool ended_by_lf, LineSink *sink) {
  std::uint64_t too_long = 0;
  if (overflow_) {
    too_long = long_size_ - (ended_by_lf && long_last_cr_ ? 1 : 0);
  } else {
    if (ended_by_lf && !line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.size() > longest_) too_long = line_.size();
  }
  if (too_long != 0) budget_->Free(&line_);
  overflow_ = false;
  long_size_ = 0;
  long_last_cr_ = false;
  return !stopped_.load() && sink->Line(&line_, too_long);
}

}  // namespace tvk::token_tool
