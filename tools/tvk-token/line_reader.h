// The stream's framing: the lines of one file descriptor, handed in order to a sink, the
// line being read held within a ByteBudget.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "byte_budget.h"

namespace tvk::token_tool {

// Where a LineReader hands its lines, on the thread that runs the reader.
class LineSink {
 public:
  // One line, in input order. A line ends at LF; the LF, and a CR right before it, are not
  // part of it. The input's last line may lack its LF (then a CR at its end stays).
  // `*line` holds the line; its buffer is counted in the reader's budget and goes with
  // the line: the sink takes it out of `*line` (leaving it empty) and gives it back through
  // the budget's Free once done with it. A line longer than the reader's `longest` arrives
  // empty, with its length in `too_long` (else 0). Returns false to stop the reader.
  virtual bool Line(std::string *line, std::uint64_t too_long) = 0;

  // The reader has handed every line that the input has sent so far and is about to wait
  // for more: what is finished should go out now. Returns false to stop the reader.
  virtual bool Idle() = 0;

 protected:
  ~LineSink() = default;
};

class LineReader {
 public:
  // How Run ended.
  enum class End {
    kInput,        // the input ended; every line was handed on
    kReadFailed,   // poll or read failed (`*read_error`); the lines before were handed on
    kOutOfMemory,  // an allocation of the reader's was refused
    kStopped,      // Stop, the sink or the budget's Close stopped it
  };

  // Reads `fd`, keeping lines of up to `longest` bytes (besides their ending; a longer
  // one is counted as it goes by, not kept), the line being read held within `*budget`,
  // which must outlive the reader. Makes the pipe by which Stop interrupts a wait for
  // input, its descriptors never 0, 1 or 2 (they may be closed at the program's start, and
  // nothing of the reader's may take their place); without it (no descriptors left), a
  // Stop is noticed once more input arrives or the input ends.
  LineReader(int fd, ByteBudget *budget, std::size_t longest) noexcept;
  ~LineReader();
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;

  // Reads until the input ends or a read fails, handing each line to `sink` as it is
  // complete, the last one too when the input ends without its LF (not when a read
  // fails); stops early when the sink returns false, Stop is called, the budget is
  // closed while the line waits to grow, or memory runs out. Blocks only in poll(2), in
  // the budget's Grow and in the sink. Calls `sink->Idle()` before each wait for input.
  // A line that outgrows the string's own storage gets room for `longest` + 1 bytes
  // (room for the CR of a line of that length) at once, within the budget: one allocation
  // a line, never a copy; a line that passes that length is counted to its end and its
  // buffer freed. Sets `*read_error` to errno when it returns kReadFailed (a descriptor
  // that is not open fails with EBADF). Run once per object.
  End Run(LineSink *sink, int *read_error);

  // Any thread, any time: makes Run return kStopped at its next step, at once when it
  // waits in poll. (A Grow that waits in the budget is woken by the budget's Close.)
  void Stop() noexcept;

 private:
  bool Append(const char *bytes, std::size_t n, End *end);
  bool FinishLine(bool ended_by_lf, LineSink *sink);

  const int fd_;
  ByteBudget *const budget_;
  const std::size_t longest_;  // the longest line kept
  int wake_[2] = {-1, -1};     // a byte written to wake_[1] interrupts the poll
  std::atomic<bool> stopped_{false};

  std::string line_;             // the line being read
  bool overflow_ = false;        // line_ went past `longest` and was dropped
  std::uint64_t long_size_ = 0;  // then: the bytes seen so far
  bool long_last_cr_ = false;    // then: whether the last of them was CR
};

}  // namespace tvk::token_tool
