// The stream's machinery: lines read from one file descriptor, each turned into its output
// by a function on several threads, written in input order to another descriptor, with
// bounded memory whatever the input and whatever the number of threads. Three parts, each
// with its contract in its header: the framing (line_reader.h) hands each line to the
// ordered pool (ordered_pool.h), and the byte budget (byte_budget.h) bounds the lines'
// buffers between them.
#pragma once

#include <cstddef>
#include <functional>

#include "line_reader.h"
#include "ordered_pool.h"

namespace tvk::token_tool {

// The memory of the lines: a line is kept in at most `longest_line` + 1 bytes (a longer
// one is counted, not kept, and reaches the work function as too long), and
// `bytes_in_flight` bounds the buffers that hold the input lines read and not yet done,
// the one being read included, counted by their capacity (the memory they take, not the
// length of the line in them); a line grows its buffer only within the bound, or while it
// is the only one held, so that one always fits. A line's buffer is freed as soon as the
// work function is done with it. What each line in flight holds besides (its slot, and its
// output until written) counts in `lines_in_flight` alone.
struct PipelineLimits {
  unsigned threads = 1;                    // threads that run the work function
  std::size_t lines_in_flight = 16;        // lines read and not yet written, at most
  std::size_t bytes_in_flight = 8u << 20;  // their buffers' bytes, at most (see above)
  std::size_t longest_line = 1024;         // bytes a line is kept up to, its ending aside
};

using OnThreadShortfall = std::function<void(const ThreadShortfall &shortfall)>;

// How the pipeline ended: the pool's end, and the input's.
struct PipelineEnd : PoolEnd {
  int read_error = 0;  // errno when reading the input failed, else 0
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
