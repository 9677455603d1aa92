#include "ordered_pool.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

namespace tvk::token_tool {
namespace {

// The writer gathers at most this many finished lines, or about this many bytes, into one
// write; a batch buffer that grew past the bytes is given back rather than kept.
constexpr std::size_t kLinesPerWrite = 256;
constexpr std::size_t kBytesPerWrite = std::size_t{32} << 10;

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

}  // namespace

OrderedPool::OrderedPool(int out_fd, const LineWork &work, std::size_t lines_in_flight,
                         ByteBudget *budget, std::function<void()> on_stop) noexcept
    : out_fd_(out_fd),
      work_(work),
      lines_in_flight_(lines_in_flight < 1 ? 1 : lines_in_flight),
      budget_(budget),
      on_stop_(std::move(on_stop)) {}

OrderedPool::~OrderedPool() {
  if (!finished_) (void)Finish();
}

bool OrderedPool::Start(unsigned threads, ThreadShortfall *shortfall) {
  shortfall->asked = threads;
  try {
    slots_.resize(lines_in_flight_);
    threads_.reserve(threads + 1);
    threads_.emplace_back([this] { Write(); });
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  } catch (const std::bad_alloc &) {
    StopOutOfMemory();
    return false;
  } catch (const std::system_error &e) {
    shortfall->error = e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  shortfall->jobs = threads_.empty() ? 0 : static_cast<unsigned>(threads_.size() - 1);
  if (shortfall->jobs == 0) {
    // Without a worker the writer has nothing to write: it ends once told the input has.
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      input_ended_ = true;
    }
    output_ready_.notify_all();
    for (std::thread &thread : threads_) thread.join();
    threads_.clear();
    input_ended_ = false;
    inline_ = true;
    shortfall->jobs = 1;
    shortfall->on_caller = true;
  }
  return true;
}

bool OrderedPool::Line(std::string *line, std::uint64_t too_long) {
  return inline_ ? WorkInline(line, too_long) : Submit(line, too_long);
}

bool OrderedPool::Idle() { return !inline_ || Flush(); }

PoolEnd OrderedPool::Finish() {
  finished_ = true;
  bool stopped = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped = stop_;
  }
  // The lines before a failed read are written still.
  if (inline_ && !stopped) (void)Flush();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    input_ended_ = true;
  }
  work_ready_.notify_all();
  output_ready_.notify_all();
  for (std::thread &thread : threads_) thread.join();
  threads_.clear();
  return end_;
}

// Puts the line into the next slot, waiting for room; `*line` is left empty, its buffer
// going with the line (and its bytes staying counted until the line is done).
bool OrderedPool::Submit(std::string *line, std::uint64_t too_long) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    slot_free_.wait(lock, [this] { return stop_ || filled_ - written_ < slots_.size(); });
    if (stop_) return false;
    Slot &slot = slots_[filled_ % slots_.size()];
    slot.number = ++end_.lines_read;
    slot.input.swap(*line);
    slot.too_long = too_long;
    slot.done = false;
    ++filled_;
  }
  Release(line);  // the slot's input of its last line, freed already
  work_ready_.notify_one();
  return true;
}

// Runs the work function on `slot`, then frees its input. False when memory ran out.
bool OrderedPool::RunWork(Slot *slot) {
  const InputLine line{slot->number, slot->input, slot->too_long};
  try {
    slot->code = work_(line, &slot->output);
  } catch (const std::bad_alloc &) {
    StopOutOfMemory();
    return false;
  }
  budget_->Free(&slot->input);
  return true;
}

// The line, given with no thread to hand it to: worked on and gathered for the next write.
bool OrderedPool::WorkInline(std::string *line, std::uint64_t too_long) {
  Slot &slot = slots_[0];
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return false;
    slot.number = ++end_.lines_read;
  }
  slot.input.swap(*line);
  Release(line);
  slot.too_long = too_long;
  if (!RunWork(&slot) || !Gather(&slot, &inline_batch_, &inline_seen_)) return false;
  ++inline_lines_;
  return inline_batch_.size() < kBytesPerWrite || Flush();
}

// Writes the lines worked on inline so far.
bool OrderedPool::Flush() {
  if (inline_lines_ == 0) return true;
  if (!WriteAll(inline_batch_)) return false;
  Record(inline_lines_, inline_seen_);
  inline_lines_ = 0;
  inline_seen_ = PoolEnd();
  Reuse(&inline_batch_);
  return true;
}

void OrderedPool::Work() {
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
    // Until it is done, the slot is this thread's alone: Submit refills it only after the
    // writer has taken it.
    if (!RunWork(slot)) return;
    bool next = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slot->done = true;
      next = index == written_;
    }
    if (next) output_ready_.notify_one();
  }
}

// Appends the slot's output to `*batch` and its code to `*seen`, then frees the output.
// False when memory ran out.
bool OrderedPool::Gather(Slot *slot, std::string *batch, PoolEnd *seen) {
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
void OrderedPool::Record(std::uint64_t lines, const PoolEnd &seen) {
  const std::lock_guard<std::mutex> lock(mutex_);
  end_.lines_written += lines;
  end_.codes |= seen.codes;
  if (seen.failed_lines != 0 && end_.failed_lines == 0) end_.first_failed = seen.first_failed;
  end_.failed_lines += seen.failed_lines;
}

void OrderedPool::Write() {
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
    PoolEnd seen;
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

bool OrderedPool::WriteAll(const std::string &bytes) {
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

void OrderedPool::Stop() noexcept {
  bool first = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    first = !stop_;
    stop_ = true;
  }
  work_ready_.notify_all();
  output_ready_.notify_all();
  slot_free_.notify_all();
  if (first && on_stop_) on_stop_();
}

void OrderedPool::StopOutOfMemory() noexcept {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    end_.out_of_memory = true;
  }
  Stop();
}

}  // namespace tvk::token_tool
