// The bound on the memory that the stream's lines take. A line's buffer is counted by the
// memory it takes (its capacity), not by the line in it, from the moment it grows until it
// is freed, whichever thread holds it meanwhile: the framing that fills it, the worker that
// reads it. What the lines' slots and outputs hold is bounded elsewhere (by their count).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace tvk::token_tool {

class ByteBudget {
 public:
  // At most `limit` bytes counted at once, except that a buffer that is the only one
  // counted may grow past it, so that one line always fits. Allocates nothing.
  explicit ByteBudget(std::size_t limit) noexcept;
  ByteBudget(const ByteBudget &) = delete;
  ByteBudget &operator=(const ByteBudget &) = delete;

  // The memory `buffer` takes: its capacity, or 0 while its text fits inside the object.
  static std::size_t Held(const std::string &buffer) noexcept;

  // Grows `*buffer`, whose Held bytes are counted already (none for a buffer that never
  // grew), to a capacity of at least `capacity`, and counts what it then takes. Waits until
  // the bytes of the other buffers leave room for `capacity` within the limit, or no other
  // is counted. Returns true once grown (or when it holds that much already); false when
  // the budget is closed, before or while it waits, with nothing changed. Throws
  // std::bad_alloc when the allocation is refused, with nothing changed. Any thread; one
  // buffer is grown by one thread at a time.
  bool Grow(std::string *buffer, std::size_t capacity);

  // Gives `*buffer`'s memory back (it is left empty, holding nothing) and takes its bytes
  // off the count, waking a Grow that waits for them. Any thread.
  void Free(std::string *buffer) noexcept;

  // Wakes every Grow that waits and refuses every later one: the run is stopping, and
  // nothing may wait for bytes that nobody will free. Any thread.
  void Close() noexcept;

  // The bytes counted now, and the most counted at any moment since construction.
  std::size_t held() const noexcept;
  std::size_t peak() const noexcept;

  // How many Grow calls wait for room right now (for tests that hold a buffer back).
  std::size_t waiting() const noexcept;

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;       // guards everything below
  std::condition_variable freed_;  // bytes were freed, or the budget closed
  std::size_t held_ = 0;           // bytes counted
  std::size_t peak_ = 0;           // the most counted
  std::size_t waiting_ = 0;        // Grow calls waiting
  bool closed_ = false;
};

}  // namespace tvk::token_tool
