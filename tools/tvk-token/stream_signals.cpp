#include "stream_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>

#include "keys.h"
#include "report.h"
#include "tvk/reader/key_set.h"

namespace tvk::token_tool {
namespace {

sigset_t StreamSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR1);
  return set;
}

// A descriptor of the stream's own, moved above the standard three when it landed on one
// of them (they were closed at the program's start); -1 when that fails.
int AboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

std::string IdList(const std::vector<std::string> &ids) {
  if (ids.empty()) return "none";
  std::string list;
  for (const std::string &id : ids) list += (list.empty() ? "" : ", ") + id;
  return list;
}

bool Has(const std::vector<std::string> &ids, const std::string &id) {
  for (const std::string &held : ids) {
    if (held == id) return true;
  }
  return false;
}

}  // namespace

void BlockStreamSignals() noexcept {
  const sigset_t set = StreamSignalSet();
  (void)pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WriteErrorLine(const std::string &line) noexcept {
  // One write for a line of a few KB at most: the kernel does not split it on a pipe or
  // a terminal, and the loop finishes whatever a signal cut short.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

StreamSignals::StreamSignals(const std::vector<std::string> &key_paths, std::size_t longest_line,
                             tvk::reader::SharedReader *reader, StreamCounts *counts,
                             bool json) noexcept
    : key_paths_(key_paths),
      longest_line_(longest_line),
      reader_(reader),
      counts_(counts),
      json_(json) {}

StreamSignals::~StreamSignals() { Stop(); }

bool StreamSignals::Start(int *error) {
  const sigset_t set = StreamSignalSet();
  signal_fd_ = AboveStandard(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  stop_fd_ = AboveStandard(eventfd(0, EFD_CLOEXEC));
  if (signal_fd_ >= 0 && stop_fd_ >= 0) {
    try {
      thread_ = std::thread([this] { Run(); });
      return true;
    } catch (const std::system_error &e) {
      *error = e.code().value();
    }
  } else {
    *error = errno;
  }
  Stop();
  return false;
}

void StreamSignals::Stop() noexcept {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  for (int *fd : {&signal_fd_, &stop_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void StreamSignals::Run() noexcept {
  pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    // Every signal pending now, each kind once: those that come while this one is handled
    // wait for the next turn, as one.
    bool reload = false;
    bool summary = false;
    signalfd_siginfo info;
    while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      reload |= info.ssi_signo == SIGHUP;
      summary |= info.ssi_signo == SIGUSR1;
    }
    // Memory running out fails what it stopped, with its one line, and the stream goes on.
    if (reload) {
      try {
        Reload();
      } catch (const std::bad_alloc &) {
        WriteErrorLine("tvk-token: reload failed, the keys held stay: out of memory\n");
      }
    }
    if (summary) {
      try {
        PrintSummary();
      } catch (const std::bad_alloc &) {
        WriteErrorLine("tvk-token: summary: out of memory\n");
      }
    }
  }
}

void StreamSignals::Reload() {
  // This thread alone replaces the reader's keys, so their ids stay put while it reads them.
  const std::vector<std::string> before = KeyIds(*reader_);

  tvk::reader::KeySet keys;
  tvk::reader::Error error;
  const bool loaded = LoadKeys(key_paths_, &keys, &error);
  if (!loaded || keys.longest_token_chars() > longest_line_) {
    const std::size_t held = before.size();
    const std::string why =
        loaded ? "the keys read tokens of up to " + std::to_string(keys.longest_token_chars()) +
                     " characters, and this stream keeps lines of up to " +
                     std::to_string(longest_line_) + " (a key of a longer modulus needs a restart)"
               : MessageOf(error);
    WriteErrorLine("tvk-token: reload failed, the " + std::to_string(held) +
                   (held == 1 ? " key held stays: " : " keys held stay: ") + why + "\n");
    return;
  }
  const std::vector<std::string> after = KeyIds(keys);
  std::vector<std::string> added;
  std::vector<std::string> dropped;
  for (const std::string &id : after) {
    if (!Has(before, id)) added.push_back(id);
  }
  for (const std::string &id : before) {
    if (!Has(after, id)) dropped.push_back(id);
  }
  const std::string line = "tvk-token: reloaded the keys: holding " + IdList(after) + "; added " +
                           IdList(added) + "; dropped " + IdList(dropped) + "\n";
  // The counts first, so that a token of an added key read right after the switch counts
  // under it; nothing after them can fail.
  counts_->Hold(after, /*reload=*/true);
  reader_->Replace(&keys);
  WriteErrorLine(line);
}

void StreamSignals::PrintSummary() const { WriteErrorLine(counts_->Summary(json_)); }

}  // namespace tvk::token_tool
