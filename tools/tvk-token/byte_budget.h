// The bound on the memory that the stream's lines take. A line's buffer is counted by the
// memory it takes (its capacity), not by the line in it, from the moment it grows until it
// is freed, whichever thread holds it meanwhile: the framing that fills it, the worker that
// reads it. What the lines' slots and outputs hold is bounded elsewhere (by their count).
//
// Long lines reuse their buffers. A freed buffer of kSpareFrom bytes or more is kept
// (still counted; up to kSpares of them, the largest) for the next Grow to kSpareFrom or
// more, which takes the largest: so a long line fills memory that is mapped already, where
// a fresh buffer of that size would fault in every page again (the C library maps such
// blocks afresh and gives them back when freed), which costs far more than reading the
// line. A Grow that lacks room gives the kept buffers back first, so that they never hold
// up a line.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace tvk::token_tool {

class ByteBudget {
 public:
  static constexpr std::size_t kSpareFrom = std::size_t{64} << 10;
  static constexpr std::size_t kSpares = 4;

  // At most `limit` bytes counted at once, except that a buffer that is the only one
  // counted may grow past it, so that one line always fits. Allocates nothing.
  explicit ByteBudget(std::size_t limit) noexcept;
  ByteBudget(const ByteBudget &) = delete;
  ByteBudget &operator=(const ByteBudget &) = delete;

  // The memory `buffer` takes: its capacity, or 0 while its text fits inside the object.
  static std::size_t Held(const std::string &buffer) noexcept;

  // Grows `*buffer`, whose Held bytes are counted already (none for a buffer that never
  // grew), to a capacity of at least `capacity`, its text kept, and counts what it then
  // takes. When `capacity` is kSpareFrom or more and the largest kept buffer is large
  // enough, that one (and the one `*buffer` held is kept or given back as Free does); else
  // a new one, once the bytes of the other buffers leave room for `capacity` within the
  // limit, or no other is counted: the kept buffers are given back first, then it waits.
  // Returns true once grown (or when it holds that much already); false when the budget
  // is closed, before or while it waits, with nothing changed. Throws std::bad_alloc when
  // the allocation is refused, with nothing changed. Any thread; one buffer is grown by
  // one thread at a time.
  bool Grow(std::string *buffer, std::size_t capacity);

  // Takes `*buffer`'s memory away (it is left empty, holding nothing): kept, still
  // counted, when it is of kSpareFrom bytes or more and fewer than kSpares are kept or a
  // smaller one is (which is then given back), else given back and taken off the count.
  // Wakes a Grow that waits for room. Any thread.
  void Free(std::string *buffer) noexcept;

  // Wakes every Grow that waits and refuses every later one: the run is stopping, and
  // nothing may wait for bytes that nobody will free. Any thread.
  void Close() noexcept;

  // The bytes counted now (the kept buffers' among them), the most counted at any moment
  // since construction, and the kept buffers' alone.
  std::size_t held() const noexcept;
  std::size_t peak() const noexcept;
  std::size_t kept() const noexcept;

  // How many Grow calls wait for room right now (for tests that hold a buffer back).
  std::size_t waiting() const noexcept;

 private:
  // The kept buffers: the largest and the smallest (null when none is kept), and keeping
  // one more (false when it is not kept; a kept one that gave way goes to `*given_back`).
  std::string *Largest() noexcept;
  std::string *Smallest() noexcept;
  bool Keep(std::string *buffer, std::string *given_back) noexcept;

  const std::size_t limit_;
  mutable std::mutex mutex_;       // guards everything below
  std::condition_variable freed_;  // bytes were freed, or the budget closed
  std::size_t held_ = 0;           // bytes counted
  std::size_t peak_ = 0;           // the most counted
  std::size_t waiting_ = 0;        // Grow calls waiting
  bool closed_ = false;
  std::string spares_[kSpares];  // kept buffers, empty (Held 0: none kept there)
  std::size_t kept_ = 0;         // their bytes
};

}  // namespace tvk::token_tool
