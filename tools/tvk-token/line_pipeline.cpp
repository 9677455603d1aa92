#include "line_pipeline.h"

#include <fcntl.h>

#include <cerrno>
#include <new>

#include "byte_budget.h"

namespace tvk::token_tool {

PipelineEnd RunLinePipeline(int in_fd, int out_fd, const LineWork &work,
                            const PipelineLimits &limits, const OnThreadShortfall &on_shortfall) {
  PipelineEnd end;
  // A descriptor closed at the start fails here, before a line is read or a thread made.
  if (fcntl(out_fd, F_GETFD) < 0) {
    end.write_error = errno;
    return end;
  }
  if (fcntl(in_fd, F_GETFD) < 0) {
    end.read_error = errno;
    return end;
  }
  ByteBudget budget(limits.bytes_in_flight);
  LineReader reader(in_fd, &budget, limits.longest_line);
  // A stopped pool stops the reader wherever it waits: for input, or for bytes to grow a
  // line into, which no stopped worker frees any more.
  OrderedPool pool(out_fd, work, limits.lines_in_flight, &budget, [&budget, &reader] {
    budget.Close();
    reader.Stop();
  });
  ThreadShortfall shortfall;
  if (pool.Start(limits.threads, &shortfall)) {
    bool told = true;
    if (shortfall.error != 0 && on_shortfall) {
      try {
        on_shortfall(shortfall);
      } catch (const std::bad_alloc &) {
        pool.StopOutOfMemory();
        told = false;
      }
    }
    if (told) {
      int read_error = 0;
      switch (reader.Run(&pool, &read_error)) {
        case LineReader::End::kReadFailed:
          end.read_error = read_error;
          break;
        case LineReader::End::kOutOfMemory:
          pool.StopOutOfMemory();
          break;
        case LineReader::End::kInput:
        case LineReader::End::kStopped:
          break;
      }
    }
  }
  static_cast<PoolEnd &>(end) = pool.Finish();
  return end;
}

}  // namespace tvk::token_tool
