// The stream's machinery: lines read from one file descriptor, each turned into its output
// by a function on several threads, written in input order to another descriptor, with
// bounded memory whatever the input and whatever the number of threads.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tvk::token_tool {

// The longest line kept: what tvk-token read takes from standard input. A longer line is
// counted, not kept, and reaches the work function as too long.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// One input line as the work function sees it. A line ends at LF; the LF, and a CR right
// before it, are not part of it. The input's last line may lack its LF (then a CR at its
// end stays).
struct InputLine {
  std::uint64_t number = 0;    // from 1
  std::string_view bytes;      // the line; empty when it is too long
  std::uint64_t too_long = 0;  // the line's length when above kMaxLineBytes, else 0
};

// Appends the line's whole output, ending in '\n', to `*out` (which arrives empty) and
// returns the line's exit code, 0 to 255 (0: the line was read). Runs on several threads at
// once. May throw std::bad_alloc, which stops the pipeline as its own allocation failing.
using LineWork = std::function<int(const InputLine &line, std::string *out)>;

// The memory of the lines: `bytes_in_flight` bounds the buffers that hold the input lines
// read and not yet done, the one being read included, counted by their capacity (the memory
// they take, not the length of the line in them); a line grows its buffer only within the
// bound, or while it is the only one held, so that one always fits. A line's buffer is
// freed as soon as the work function is done with it. What each line in flight holds
// besides (its slot, and its output until written) counts in `lines_in_flight` alone.
struct PipelineLimits {
  unsigned threads = 1;                    // threads that run the work function
  std::size_t lines_in_flight = 16;        // lines read and not yet written, at most
  std::size_t bytes_in_flight = 8u << 20;  // their buffers' bytes, at most (see above)
};

// How the pipeline runs when not every thread it asked for could start (a process limit,
// or no memory for a stack): with the threads that did, or with none at all, the calling
// thread then reading, working and writing in turn.
struct ThreadShortfall {
  unsigned asked = 0;      // the threads that run the work function, as PipelineLimits says
  unsigned jobs = 0;       // those that run it now, at least 1
  bool on_caller = false;  // no thread could start: the one job is the calling thread
  int error = 0;           // the errno with which the next thread failed to start
};
using OnThreadShortfall = std::function<void(const ThreadShortfall &shortfall)>;

// How the pipeline ended.
struct PipelineEnd {
  std::uint64_t lines_read = 0;     // lines handed to the work function
  std::uint64_t lines_written = 0;  // lines whose output was written
  int read_error = 0;               // errno when reading the input failed, else 0
  int write_error = 0;              // errno when writing failed (EPIPE: the reader left)
  bool out_of_memory = false;       // an allocation of the pipeline's failed
  std::uint64_t failed_lines = 0;   // written lines whose code was not 0
  std::uint64_t first_failed = 0;   // the number of the first of them, or 0
  std::bitset<256> codes;           // every code that a written line had
};

// Runs until the input ends, reading it fails (the lines before are still written),
// writing fails or an allocation fails; then stops every thread and returns. A descriptor
// that is not open (closed at the program's start) fails at once, with EBADF, before
// anything is read; the pipeline's own descriptors are never 0, 1 or 2, so they cannot
// take the place of a closed standard one. Reading blocks only in poll(2), which a failed
// write interrupts, so a closed output never leaves the run waiting for input. The caller
// ignores SIGPIPE, so that a closed output shows as EPIPE. Writes each batch of finished
// lines at once, and whatever is finished whenever nothing more is, so that a slow trickle
// of input still gets its answers at once. When not every thread could start, calls
// `on_shortfall` (when set) once, on the calling thread, before reading anything.
PipelineEnd RunLinePipeline(int in_fd, int out_fd, const LineWork &work,
                            const PipelineLimits &limits,
                            const OnThreadShortfall &on_shortfall = {});

}  // namespace tvk::token_tool
