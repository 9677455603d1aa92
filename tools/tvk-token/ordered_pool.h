// The stream's workers: a work function run on several threads, one line at a time, and
// one writer that writes the lines' outputs to a file descriptor in the order the lines
// came, each batch as soon as it and every line before it are done. When no thread can
// start, the same on the calling thread: each line worked on as it comes, the outputs
// written in the same batches.
#pragma once

#include <bitset>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "byte_budget.h"
#include "line_reader.h"

namespace tvk::token_tool {

// One input line as the work function sees it.
struct InputLine {
  std::uint64_t number = 0;    // from 1
  std::string_view bytes;      // the line; empty when it is too long
  std::uint64_t too_long = 0;  // the line's length when longer than the longest kept, else 0
};

// Appends the line's whole output, ending in '\n', to `*out` (which arrives empty) and
// returns the line's exit code, 0 to 255 (0: the line was read). Runs on several threads at
// once. May throw std::bad_alloc, which stops the pool as its own allocation failing.
using LineWork = std::function<int(const InputLine &line, std::string *out)>;

// How the pool runs when not every thread it asked for could start (a process limit, or no
// memory for a stack): with the threads that did, or with none at all, the calling thread
// then working and writing each line as it comes.
struct ThreadShortfall {
  unsigned asked = 0;      // the threads that run the work function, as asked for
  unsigned jobs = 0;       // those that run it now, at least 1
  bool on_caller = false;  // no thread could start: the one job is the calling thread
  int error = 0;           // the errno with which the next thread failed to start
};

// How the pool ended.
struct PoolEnd {
  std::uint64_t lines_read = 0;     // lines handed to the work function
  std::uint64_t lines_written = 0;  // lines whose output was written
  int write_error = 0;              // errno when writing failed (EPIPE: the reader left)
  bool out_of_memory = false;       // an allocation of the pool's, or the work's, failed
  std::uint64_t failed_lines = 0;   // written lines whose code was not 0
  std::uint64_t first_failed = 0;   // the number of the first of them, or 0
  std::bitset<256> codes;           // every code that a written line had
};

// A LineSink whose lines are numbered from 1, given to the work function and written in
// order. Line blocks while `lines_in_flight` lines are given and not yet written. A line's
// buffer is freed through the budget as soon as the work function is done with it; its
// output is held until written. The writer writes at most 256 lines, or about 32 KiB, at
// once, and whatever is done whenever nothing more is, so a slow trickle of lines gets its
// answers at once; without threads, Idle writes what is done. A failed write (the caller
// ignores SIGPIPE, so a closed output shows as EPIPE) or an allocation refused stops the
// pool: every thread ends, Line and Idle return false, and `on_stop` runs, once, on the
// thread that stopped it, so that whoever feeds the pool stops too (it must not block).
class OrderedPool final : public LineSink {
 public:
  // `work` and `*budget` must outlive the pool. Allocates nothing.
  OrderedPool(int out_fd, const LineWork &work, std::size_t lines_in_flight, ByteBudget *budget,
              std::function<void()> on_stop) noexcept;
  // Finishes, when Finish has not run.
  ~OrderedPool();
  OrderedPool(const OrderedPool &) = delete;
  OrderedPool &operator=(const OrderedPool &) = delete;

  // Starts the writer and `threads` workers. A thread that cannot start
  // (std::system_error) leaves the work to those that did; with the writer or every worker
  // missing, or none asked for, the pool runs on the calling thread alone. Fills
  // `*shortfall` (its `error` stays 0 when every thread asked for started). Returns false,
  // the pool stopped for want of memory, when an allocation was refused. Called once,
  // before any line.
  bool Start(unsigned threads, ThreadShortfall *shortfall);

  // LineSink, on one thread (the caller of Start).
  bool Line(std::string *line, std::uint64_t too_long) override;
  bool Idle() override;

  // Stops the pool as its own refused allocation does (for the one who feeds it). Any
  // thread.
  void StopOutOfMemory() noexcept;

  // No more lines: unless the pool was stopped, writes every line's output; then ends
  // every thread and returns how it all ended. Only what was written is counted.
  PoolEnd Finish();

 private:
  // A line between being given and being written. Line k lives in slot k mod slots_.size().
  struct Slot {
    std::uint64_t number = 0;
    std::string input;
    std::uint64_t too_long = 0;
    std::string output;
    int code = 0;
    bool done = false;  // the work function has run; the writer may take it
  };

  bool Submit(std::string *line, std::uint64_t too_long);
  bool WorkInline(std::string *line, std::uint64_t too_long);
  bool RunWork(Slot *slot);
  void Work();
  void Write();
  bool Gather(Slot *slot, std::string *batch, PoolEnd *seen);
  void Record(std::uint64_t lines, const PoolEnd &seen);
  bool Flush();
  bool WriteAll(const std::string &bytes);
  void Stop() noexcept;

  const int out_fd_;
  const LineWork &work_;
  const std::size_t lines_in_flight_;
  ByteBudget *const budget_;
  const std::function<void()> on_stop_;
  std::vector<std::thread> threads_;  // the writer first, then the workers
  bool finished_ = false;

  // No thread runs the work: Line works on each line and gathers its output here, and
  // Flush writes it (the calling thread only).
  bool inline_ = false;
  std::string inline_batch_;
  std::uint64_t inline_lines_ = 0;  // lines in inline_batch_
  PoolEnd inline_seen_;             // their codes

  std::mutex mutex_;                      // guards everything below
  std::condition_variable work_ready_;    // a line to take, or the end
  std::condition_variable output_ready_;  // the next line to write is done, or the end
  std::condition_variable slot_free_;     // room for another line, or the end
  std::vector<Slot> slots_;
  std::uint64_t filled_ = 0;   // lines put into slots
  std::uint64_t taken_ = 0;    // lines taken by a worker
  std::uint64_t written_ = 0;  // lines given to the writer
  bool input_ended_ = false;
  bool stop_ = false;
  PoolEnd end_;
};

}  // namespace tvk::token_tool
