#include "line_pipeline.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tvk::token_tool {
namespace {

constexpr std::size_t kReadChunk = std::size_t{64} << 10;
// The writer gathers at most this many finished lines, or about this many bytes, into one
// write; a batch buffer that grew past the bytes is given back rather than kept.
constexpr std::size_t kLinesPerWrite = 256;
constexpr std::size_t kBytesPerWrite = std::size_t{32} << 10;

// The bytes of memory a buffer holds: none while its text fits inside the object.
std::size_t Held(const std::string &s) {
  static const std::size_t kInline = std::string().capacity();
  return s.capacity() > kInline ? s.capacity() : 0;
}

// Gives the buffer back.
void Release(std::string *s) { std::string().swap(*s); }

// Empties a written batch, keeping its buffer for the next unless a long output grew it.
void Reuse(std::string *batch) {
  if (batch->capacity() > 2 * kBytesPerWrite) {
    Release(batch);
  } else {
    batch->clear();
  }
}

// A descriptor of the pipeline's own, moved above the standard three when it landed on one
// of them (they were closed at the program's start). False when that fails.
bool AboveStandard(int *fd) {
  if (*fd > STDERR_FILENO) return true;
  const int moved = fcntl(*fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(*fd);
  *fd = moved;
  return moved >= 0;
}

// A line between being read and being written. Line k lives in slot k mod slots.size().
struct Slot {
  std::uint64_t number = 0;
  std::string input;
  std::uint64_t too_long = 0;
  std::string output;
  int code = 0;
  bool done = false;  // the work function has run; the writer may take it
};

class Pipeline {
 public:
  Pipeline(int in_fd, int out_fd, const LineWork &work, const PipelineLimits &limits)
      : in_fd_(in_fd), out_fd_(out_fd), work_(work), limits_(limits) {}

  PipelineEnd Run(const OnThreadShortfall &on_shortfall);

 private:
  bool StartThreads(std::vector<std::thread> *threads, ThreadShortfall *shortfall);
  void ReadInput();
  bool Append(const char *bytes, std::size_t n);
  bool FinishLine(bool ended_by_lf);
  bool Submit(std::uint64_t too_long);
  bool WorkInline(std::uint64_t too_long);
  bool RunWork(Slot *slot);
  void Work();
  void Write();
  bool Gather(Slot *slot, std::string *batch, PipelineEnd *seen);
  void Record(std::uint64_t lines, const PipelineEnd &seen);
  bool Flush();
  bool WriteAll(const std::string &bytes);
  void Stop();
  void StopOutOfMemory();

  const int in_fd_;
  const int out_fd_;
  const LineWork &work_;
  const PipelineLimits limits_;
  int wake_[2] = {-1, -1};  // a byte written to wake_[1] interrupts the reader's poll

  // The line being read (reader thread only).
  std::string line_;
  bool overflow_ = false;        // line_ went past the limit and was dropped
  std::uint64_t long_size_ = 0;  // then: the bytes seen so far
  bool long_last_cr_ = false;    // then: whether the last of them was CR
  // No thread runs the work: the reader does it line by line and writes this batch.
  bool inline_ = false;
  std::string inline_batch_;
  std::uint64_t inline_lines_ = 0;  // lines in inline_batch_
  PipelineEnd inline_seen_;         // their codes

  std::mutex mutex_;                      // guards everything below
  std::condition_variable work_ready_;    // a line to take, or the end
  std::condition_variable output_ready_;  // the next line to write is done, or the end
  std::condition_variable slot_free_;     // room for another line, or the end
  std::vector<Slot> slots_;
  std::uint64_t filled_ = 0;   // lines put into slots
  std::uint64_t taken_ = 0;    // lines taken by a worker
  std::uint64_t written_ = 0;  // lines given to the writer
  // The capacity of the input buffers of lines put and not yet done, and of line_.
  std::size_t bytes_held_ = 0;
  bool input_ended_ = false;
  bool stop_ = false;
  PipelineEnd end_;
};

PipelineEnd Pipeline::Run(const OnThreadShortfall &on_shortfall) {
  // A descriptor closed at the start fails here, before a line is read or a thread made.
  if (fcntl(out_fd_, F_GETFD) < 0) {
    end_.write_error = errno;
    return end_;
  }
  if (fcntl(in_fd_, F_GETFD) < 0) {
    end_.read_error = errno;
    return end_;
  }
#ifdef __GLIBC__
  // glibc raises the size from which it maps a block of its own each time it frees such a
  // block, and keeps what is freed below it in the arena of the thread that freed it: the
  // working copies of long lines would stay for good in every thread's arena (some 150 MiB
  // at 256 jobs on 1 MiB lines). A fixed size gives big blocks back at once.
  (void)mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
  try {
    slots_.resize(limits_.lines_in_flight < 1 ? 1 : limits_.lines_in_flight);
  } catch (const std::bad_alloc &) {
    end_.out_of_memory = true;
    return end_;
  }
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0 || !AboveStandard(&wake_[0]) ||
      !AboveStandard(&wake_[1])) {
    // Without the pipe a closed output is noticed once the next input arrives or ends.
    for (int &fd : wake_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  std::vector<std::thread> threads;
  ThreadShortfall shortfall;
  if (StartThreads(&threads, &shortfall)) {
    bool told = true;
    if (shortfall.error != 0 && on_shortfall) {
      try {
        on_shortfall(shortfall);
      } catch (const std::bad_alloc &) {
        StopOutOfMemory();
        told = false;
      }
    }
    if (told) ReadInput();
    bool stopped = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopped = stop_;
    }
    // The lines before a failed read are written still.
    if (inline_ && !stopped) Flush();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    input_ended_ = true;
  }
  work_ready_.notify_all();
  output_ready_.notify_all();
  for (std::thread &thread : threads) thread.join();
  for (const int fd : wake_) {
    if (fd >= 0) close(fd);
  }
  return end_;
}

// The writer, then the workers. A thread that cannot start (std::system_error: a process
// limit, or no memory for its stack) leaves the run to those that did; with the writer or
// every worker missing, the calling thread does all the work itself. False when memory ran
// out (the run then stops), or a thread's start failed in a way that leaves none to join.
bool Pipeline::StartThreads(std::vector<std::thread> *threads, ThreadShortfall *shortfall) {
  shortfall->asked = limits_.threads;
  try {
    threads->reserve(limits_.threads + 1);
    threads->emplace_back([this] { Write(); });
    for (unsigned i = 0; i < limits_.threads; ++i) threads->emplace_back([this] { Work(); });
  } catch (const std::bad_alloc &) {
    StopOutOfMemory();
    return false;
  } catch (const std::system_error &e) {
    shortfall->error = e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  shortfall->jobs = threads->empty() ? 0 : static_cast<unsigned>(threads->size() - 1);
  if (shortfall->jobs == 0) {
    // Without a worker the writer has nothing to write: it ends once told the input has.
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      input_ended_ = true;
    }
    output_ready_.notify_all();
    for (std::thread &thread : *threads) thread.join();
    threads->clear();
    input_ended_ = false;
    inline_ = true;
    shortfall->jobs = 1;
    shortfall->on_caller = true;
  }
  return true;
}

void Pipeline::ReadInput() {
  std::vector<char> chunk;
  try {
    chunk.resize(kReadChunk);
  } catch (const std::bad_alloc &) {
    StopOutOfMemory();
    return;
  }
  pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  const nfds_t nfds = wake_[0] >= 0 ? 2 : 1;
  for (;;) {
    if (poll(fds, nfds, -1) < 0) {
      if (errno == EINTR) continue;
      const std::lock_guard<std::mutex> lock(mutex_);
      end_.read_error = errno;
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    if (fds[0].revents == 0) continue;
    const ssize_t n = read(in_fd_, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      const std::lock_guard<std::mutex> lock(mutex_);
      end_.read_error = errno;
      return;
    }
    if (n == 0) break;
    const char *p = chunk.data();
    const char *const end = p + n;
    while (p < end) {
      const auto *lf = static_cast<const char *>(std::memchr(p, '\n', end - p));
      const char *stop = lf != nullptr ? lf : end;
      if (!Append(p, stop - p)) return;
      if (lf != nullptr && !FinishLine(true)) return;
      p = lf != nullptr ? lf + 1 : end;
    }
    // What is finished goes out before the reader waits for more input.
    if (inline_ && !Flush()) return;
  }
  if (!line_.empty() || overflow_) FinishLine(false);
}

bool Pipeline::Append(const char *bytes, std::size_t n) {
  if (n == 0) return true;
  if (overflow_) {
    long_size_ += n;
    long_last_cr_ = bytes[n - 1] == '\r';
    return true;
  }
  // One byte more than the limit is kept, for the CR of a line of the longest length.
  constexpr std::size_t kKept = kMaxLineBytes + 1;
  if (line_.size() + n > kKept) {
    overflow_ = true;
    long_size_ = line_.size() + n;
    long_last_cr_ = bytes[n - 1] == '\r';
    const std::lock_guard<std::mutex> lock(mutex_);
    bytes_held_ -= Held(line_);
    Release(&line_);
    return true;
  }
  if (line_.size() + n > line_.capacity()) {
    // The buffer grows as std::string grows it, but never past the longest line kept, and
    // only once the bytes held leave room for it (or nothing else is held).
    std::size_t grown = 2 * line_.capacity();
    if (grown < line_.size() + n) grown = line_.size() + n;
    if (grown > kKept) grown = kKept;
    std::unique_lock<std::mutex> lock(mutex_);
    slot_free_.wait(lock, [&] {
      const std::size_t others = bytes_held_ - Held(line_);
      return stop_ || others == 0 || others + grown <= limits_.bytes_in_flight;
    });
    if (stop_) return false;
    const std::size_t before = Held(line_);
    try {
      line_.reserve(grown);
    } catch (const std::bad_alloc &) {
      lock.unlock();
      StopOutOfMemory();
      return false;
    }
    bytes_held_ += Held(line_) - before;
  }
  line_.append(bytes, n);  // within the capacity: allocates nothing
  return true;
}

bool Pipeline::FinishLine(bool ended_by_lf) {
  std::uint64_t too_long = 0;
  if (overflow_) {
    too_long = long_size_ - (ended_by_lf && long_last_cr_ ? 1 : 0);
  } else {
    if (ended_by_lf && !line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.size() > kMaxLineBytes) too_long = line_.size();
  }
  if (too_long != 0) {
    const std::lock_guard<std::mutex> lock(mutex_);
    bytes_held_ -= Held(line_);
    Release(&line_);
  }
  overflow_ = false;
  long_size_ = 0;
  long_last_cr_ = false;
  return inline_ ? WorkInline(too_long) : Submit(too_long);
}

// Hands line_ to the next slot, waiting for room; line_ is left empty, its buffer going
// with the line (and its bytes staying counted until the line is done).
bool Pipeline::Submit(std::uint64_t too_long) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    slot_free_.wait(lock, [this] { return stop_ || filled_ - written_ < slots_.size(); });
    if (stop_) return false;
    Slot &slot = slots_[filled_ % slots_.size()];
    slot.number = ++end_.lines_read;
    slot.input.swap(line_);
    slot.too_long = too_long;
    slot.done = false;
    ++filled_;
  }
  Release(&line_);
  work_ready_.notify_one();
  return true;
}

// Runs the work function on `slot`, then frees its input. False when memory ran out.
bool Pipeline::RunWork(Slot *slot) {
  const InputLine line{slot->number, slot->input, slot->too_long};
  try {
    slot->code = work_(line, &slot->output);
  } catch (const std::bad_alloc &) {
    StopOutOfMemory();
    return false;
  }
  const std::size_t held = Held(slot->input);
  Release(&slot->input);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    bytes_held_ -= held;
  }
  return true;
}

// The line, read with no thread to hand it to: worked on and gathered for the next write.
bool Pipeline::WorkInline(std::uint64_t too_long) {
  Slot &slot = slots_[0];
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    slot.number = ++end_.lines_read;
  }
  slot.input.swap(line_);
  slot.too_long = too_long;
  if (!RunWork(&slot) || !Gather(&slot, &inline_batch_, &inline_seen_)) return false;
  ++inline_lines_;
  return inline_batch_.size() < kBytesPerWrite || Flush();
}

// Writes the lines worked on inline so far.
bool Pipeline::Flush() {
  if (inline_lines_ == 0) return true;
  if (!WriteAll(inline_batch_)) return false;
  Record(inline_lines_, inline_seen_);
  inline_lines_ = 0;
  inline_seen_ = PipelineEnd();
  Reuse(&inline_batch_);
  return true;
}

void Pipeline::Work() {
  for (;;) {
    Slot *slot = nullptr;
    std::uint64_t index = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [this] { return stop_ || taken_ < filled_ || input_ended_; });
      if (stop_ || taken_ == filled_) return;
      index = taken_++;
      slot = &slots_[index % slots_.size()];
    }
    // Until it is done, the slot is this thread's alone: the reader refills it only after
    // the writer has taken it.
    if (!RunWork(slot)) return;
    bool next = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slot->done = true;
      next = index == written_;
    }
    if (next) output_ready_.notify_one();
    // The bytes it freed may be what the reader waits for.
    slot_free_.notify_one();
  }
}

// Appends the slot's output to `*batch` and its code to `*seen`, then frees the output.
// False when memory ran out.
bool Pipeline::Gather(Slot *slot, std::string *batch, PipelineEnd *seen) {
  try {
    batch->append(slot->output);
  } catch (const std::bad_alloc &) {
    StopOutOfMemory();
    return false;
  }
  Release(&slot->output);
  seen->codes.set(static_cast<std::size_t>(slot->code) & 0xFF);
  if (slot->code != 0 && seen->failed_lines++ == 0) seen->first_failed = slot->number;
  return true;
}

// Counts `lines` written lines with the codes of `seen`.
void Pipeline::Record(std::uint64_t lines, const PipelineEnd &seen) {
  const std::lock_guard<std::mutex> lock(mutex_);
  end_.lines_written += lines;
  end_.codes |= seen.codes;
  if (seen.failed_lines != 0 && end_.failed_lines == 0) end_.first_failed = seen.first_failed;
  end_.failed_lines += seen.failed_lines;
}

void Pipeline::Write() {
  std::string batch;
  for (;;) {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      output_ready_.wait(lock, [this] {
        return stop_ || (written_ < filled_ && slots_[written_ % slots_.size()].done) ||
               (input_ended_ && written_ == filled_);
      });
      if (stop_ || written_ == filled_) return;
      first = written_;
      while (count < kLinesPerWrite && first + count < filled_ &&
             slots_[(first + count) % slots_.size()].done) {
        ++count;
      }
    }
    // Done slots ahead of written_ belong to the writer until it moves written_ past them.
    PipelineEnd seen;
    std::uint64_t gathered = 0;
    while (gathered < count && batch.size() < kBytesPerWrite) {
      if (!Gather(&slots_[(first + gathered) % slots_.size()], &batch, &seen)) return;
      ++gathered;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (std::uint64_t k = first; k < first + gathered; ++k) {
        slots_[k % slots_.size()].done = false;
      }
      written_ += gathered;
    }
    slot_free_.notify_one();
    if (!WriteAll(batch)) return;
    Reuse(&batch);
    Record(gathered, seen);
  }
}

bool Pipeline::WriteAll(const std::string &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        end_.write_error = error;
      }
      Stop();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Pipeline::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_ready_.notify_all();
  output_ready_.notify_all();
  slot_free_.notify_all();
  if (wake_[1] >= 0) {
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
  }
}

void Pipeline::StopOutOfMemory() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    end_.out_of_memory = true;
  }
  Stop();
}

}  // namespace

PipelineEnd RunLinePipeline(int in_fd, int out_fd, const LineWork &work,
                            const PipelineLimits &limits, const OnThreadShortfall &on_shortfall) {
  Pipeline pipeline(in_fd, out_fd, work, limits);
  return pipeline.Run(on_shortfall);
}

}  // namespace tvk::token_tool
