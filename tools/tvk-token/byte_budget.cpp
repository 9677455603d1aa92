#include "byte_budget.h"

#include <utility>

namespace tvk::token_tool {

ByteBudget::ByteBudget(std::size_t limit) noexcept : limit_(limit) {}

std::size_t ByteBudget::Held(const std::string &buffer) noexcept {
  static const std::size_t kInline = std::string().capacity();
  return buffer.capacity() > kInline ? buffer.capacity() : 0;
}

std::string *ByteBudget::Largest() noexcept {
  std::string *largest = nullptr;
  for (std::string &spare : spares_) {
    if (Held(spare) != 0 && (largest == nullptr || spare.capacity() > largest->capacity())) {
      largest = &spare;
    }
  }
  return largest;
}

std::string *ByteBudget::Smallest() noexcept {
  std::string *smallest = nullptr;
  for (std::string &spare : spares_) {
    if (Held(spare) != 0 && (smallest == nullptr || spare.capacity() < smallest->capacity())) {
      smallest = &spare;
    }
  }
  return smallest;
}

bool ByteBudget::Keep(std::string *buffer, std::string *given_back) noexcept {
  const std::size_t bytes = Held(*buffer);
  if (bytes < kSpareFrom || closed_) return false;
  std::string *place = nullptr;
  for (std::string &spare : spares_) {
    if (Held(spare) == 0) place = &spare;
  }
  if (place == nullptr) {
    // Every place taken: the smallest kept buffer gives way to a larger one.
    place = Smallest();
    if (place->capacity() >= bytes) return false;
    held_ -= Held(*place);
    kept_ -= Held(*place);
    given_back->swap(*place);
  }
  buffer->clear();
  place->swap(*buffer);
  kept_ += bytes;
  return true;
}

bool ByteBudget::Grow(std::string *buffer, std::size_t capacity) {
  if (buffer->capacity() >= capacity) return true;
  std::string given_back[2];  // freed once the lock is left
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t before = Held(*buffer);
  ++waiting_;
  for (;;) {
    if (closed_) break;
    // A long line grows into the largest kept buffer at once (also one freed while this
    // waited); the one it leaves is kept in turn when it is long itself, else given back.
    std::string *largest = capacity >= kSpareFrom ? Largest() : nullptr;
    if (largest != nullptr && largest->capacity() >= capacity) {
      std::string spare;
      spare.swap(*largest);
      kept_ -= Held(spare);
      spare.assign(*buffer);  // within its capacity: allocates nothing
      spare.swap(*buffer);
      if (!Keep(&spare, &given_back[0])) {
        held_ -= before;
        given_back[1].swap(spare);
      }
      --waiting_;
      return true;
    }
    const std::size_t others = held_ - before;
    if (others == 0 || others + capacity <= limit_) break;
    std::string *smallest = Smallest();
    if (smallest == nullptr) {
      freed_.wait(lock);
      continue;
    }
    // Kept memory that stands in a line's way is given back first.
    held_ -= Held(*smallest);
    kept_ -= Held(*smallest);
    std::string().swap(*smallest);
  }
  --waiting_;
  if (closed_) return false;
  // Under the lock, so that no other Grow counts on the same room meanwhile.
  buffer->reserve(capacity);
  held_ += Held(*buffer) - before;
  if (held_ > peak_) peak_ = held_;
  return true;
}

void ByteBudget::Free(std::string *buffer) noexcept {
  const std::size_t bytes = Held(*buffer);
  if (bytes == 0) {
    buffer->clear();
    return;
  }
  std::string given_back[2];  // freed once the lock is left
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!Keep(buffer, &given_back[0])) {
      given_back[1].swap(*buffer);
      held_ -= bytes;
    }
  }
  freed_.notify_all();
}

void ByteBudget::Close() noexcept {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  freed_.notify_all();
}

std::size_t ByteBudget::held() const noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

std::size_t ByteBudget::peak() const noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

std::size_t ByteBudget::kept() const noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  return kept_;
}

std::size_t ByteBudget::waiting() const noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

}  // namespace tvk::token_tool
