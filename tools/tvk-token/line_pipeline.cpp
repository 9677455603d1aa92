#include "line_pipeline.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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
// Buffers that grew past this for one long line are given back rather than kept.
constexpr std::size_t kKeptCapacity = std::size_t{64} << 10;
// The writer gathers at most this many finished lines into one write.
constexpr std::size_t kLinesPerWrite = 256;

void Trim(std::string *s) {
  if (s->capacity() > kKeptCapacity) {
    std::string().swap(*s);
  } else {
    s->clear();
  }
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

  PipelineEnd Run();

 private:
  void ReadInput();
  bool Append(const char *bytes, std::size_t n);
  bool FinishLine(bool ended_by_lf);
  bool Submit(std::uint64_t too_long);
  void Work();
  void Write();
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

  std::mutex mutex_;                      // guards everything below
  std::condition_variable work_ready_;    // a line to take, or the end
  std::condition_variable output_ready_;  // the next line to write is done, or the end
  std::condition_variable slot_free_;     // room for another line, or the end
  std::vector<Slot> slots_;
  std::uint64_t filled_ = 0;         // lines put into slots
  std::uint64_t taken_ = 0;          // lines taken by a worker
  std::uint64_t written_ = 0;        // lines given to the writer
  std::size_t bytes_in_flight_ = 0;  // input bytes of lines put and not yet done
  bool input_ended_ = false;
  bool stop_ = false;
  PipelineEnd end_;
};

PipelineEnd Pipeline::Run() {
  try {
    slots_.resize(limits_.lines_in_flight < 1 ? 1 : limits_.lines_in_flight);
    line_.reserve(1024);
  } catch (const std::bad_alloc &) {
    end_.out_of_memory = true;
    return end_;
  }
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Without the pipe a closed output is noticed once the next input arrives or ends.
    wake_[0] = wake_[1] = -1;
  }
  std::vector<std::thread> threads;
  try {
    threads.reserve(limits_.threads + 1);
    threads.emplace_back([this] { Write(); });
    for (unsigned i = 0; i < limits_.threads; ++i) threads.emplace_back([this] { Work(); });
  } catch (const std::bad_alloc &) {
    StopOutOfMemory();
  } catch (const std::system_error &) {
    StopOutOfMemory();  // no memory or no thread left for another thread
  }
  if (threads.size() == limits_.threads + 1) ReadInput();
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
  if (line_.size() + n > kMaxLineBytes + 1) {
    overflow_ = true;
    long_size_ = line_.size() + n;
    long_last_cr_ = bytes[n - 1] == '\r';
    Trim(&line_);
    return true;
  }
  try {
    line_.append(bytes, n);
  } catch (const std::bad_alloc &) {
    StopOutOfMemory();
    return false;
  }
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
  if (too_long != 0) Trim(&line_);
  overflow_ = false;
  long_size_ = 0;
  long_last_cr_ = false;
  const bool submitted = Submit(too_long);
  Trim(&line_);
  return submitted;
}

// Hands line_ to the next slot, waiting for room; line_ gets the slot's old buffer.
bool Pipeline::Submit(std::uint64_t too_long) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    slot_free_.wait(lock, [this] {
      return stop_ || (filled_ - written_ < slots_.size() &&
                       (bytes_in_flight_ == 0 ||
                        bytes_in_flight_ + line_.size() <= limits_.bytes_in_flight));
    });
    if (stop_) return false;
    Slot &slot = slots_[filled_ % slots_.size()];
    slot.number = ++end_.lines_read;
    slot.input.swap(line_);
    slot.too_long = too_long;
    slot.done = false;
    bytes_in_flight_ += slot.input.size();
    ++filled_;
  }
  work_ready_.notify_one();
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
    const InputLine line{slot->number, slot->input, slot->too_long};
    const std::size_t bytes = slot->input.size();
    int code = 0;
    try {
      slot->output.clear();
      code = work_(line, &slot->output);
    } catch (const std::bad_alloc &) {
      StopOutOfMemory();
      return;
    }
    Trim(&slot->input);
    bool next = false;
    bool room = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slot->code = code;
      slot->done = true;
      bytes_in_flight_ -= bytes;
      next = index == written_;
      // Only the bytes can have held the reader back while there are free slots; else
      // the writer wakes it when it frees some.
      room = filled_ - written_ < slots_.size();
    }
    if (next) output_ready_.notify_one();
    if (room) slot_free_.notify_one();
  }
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
    try {
      for (std::uint64_t k = first; k < first + count; ++k) {
        Slot &slot = slots_[k % slots_.size()];
        batch += slot.output;
        Trim(&slot.output);
        seen.codes.set(static_cast<std::size_t>(slot.code) & 0xFF);
        if (slot.code != 0) {
          if (seen.failed_lines++ == 0) seen.first_failed = slot.number;
        }
      }
    } catch (const std::bad_alloc &) {
      StopOutOfMemory();
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (std::uint64_t k = first; k < first + count; ++k) slots_[k % slots_.size()].done = false;
      written_ += count;
    }
    slot_free_.notify_one();
    if (!WriteAll(batch)) return;
    Trim(&batch);
    const std::lock_guard<std::mutex> lock(mutex_);
    end_.lines_written += count;
    end_.codes |= seen.codes;
    if (seen.failed_lines != 0 && end_.failed_lines == 0) end_.first_failed = seen.first_failed;
    end_.failed_lines += seen.failed_lines;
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
                            const PipelineLimits &limits) {
  Pipeline pipeline(in_fd, out_fd, work, limits);
  return pipeline.Run();
}

}  // namespace tvk::token_tool
