// What a running tvk-token stream does on its signals, on a thread of its own so that the
// lines are read meanwhile: SIGHUP loads the --key files again, from the same paths, and puts
// the new set in place of the old at once (all or nothing: any file that start-up would
// refuse keeps the old set, and one line on standard error says which and why; on success
// one line names the ids held, added and dropped); SIGUSR1 prints the summary
// (stream_counts.h). The signals are blocked in every thread and taken from a signalfd, so no
// handler runs inside the stream's work, and a burst of one signal is one pending signal:
// reloads never pile up. Standard output is never touched.
#pragma once

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "stream_counts.h"
#include "tvk/reader/shared_reader.h"

namespace tvk::token_tool {

// Blocks SIGHUP and SIGUSR1 in the calling thread, and so in every thread it starts later:
// from here they wait, pending, for the signal thread (and no longer end the process).
void BlockStreamSignals() noexcept;

class StreamSignals {
 public:
  // Everything given must outlive the object; `*reader` is replaced by this thread alone.
  // `longest_line` is the longest line the stream keeps (the longest token of the keys at
  // its start): a reload whose keys read longer tokens is refused, since their tokens would
  // not be kept.
  StreamSignals(const std::vector<std::string> &key_paths, std::size_t longest_line,
                tvk::reader::SharedReader *reader, StreamCounts *counts, bool json) noexcept;
  ~StreamSignals();  // Stop
  StreamSignals(const StreamSignals &) = delete;
  StreamSignals &operator=(const StreamSignals &) = delete;

  // Starts the thread. False, with the errno in `*error`, when its descriptors or the thread
  // cannot be made (the signals then stay pending, and do nothing). Throws std::bad_alloc
  // when memory runs out.
  bool Start(int *error);

  // Ends the thread, once what it is doing is done; a signal not yet taken stays pending.
  void Stop() noexcept;

 private:
  void Run() noexcept;
  void Reload();
  void PrintSummary() const;

  const std::vector<std::string> &key_paths_;
  const std::size_t longest_line_;
  tvk::reader::SharedReader *const reader_;
  StreamCounts *const counts_;
  const bool json_;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  std::thread thread_;
};

// Writes `line` whole to standard error with write(2), never interleaved with another
// thread's line; a closed standard error drops it.
void WriteErrorLine(const std::string &line) noexcept;

}  // namespace tvk::token_tool
