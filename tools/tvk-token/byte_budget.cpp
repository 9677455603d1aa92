#include "byte_budget.h"

namespace tvk::token_tool {

ByteBudget::ByteBudget(std::size_t limit) noexcept : limit_(limit) {}

std::size_t ByteBudget::Held(const std::string &buffer) noexcept {
  static const std::size_t kInline = std::string().capacity();
  return buffer.capacity() > kInline ? buffer.capacity() : 0;
}

bool ByteBudget::Grow(std::string *buffer, std::size_t capacity) {
  if (buffer->capacity() >= capacity) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t before = Held(*buffer);
  ++waiting_;
  freed_.wait(lock, [&] {
    const std::size_t others = held_ - before;
    return closed_ || others == 0 || others + capacity <= limit_;
  });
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
  std::string().swap(*buffer);
  if (bytes == 0) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ -= bytes;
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

std::size_t ByteBudget::waiting() const noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

}  // namespace tvk::token_tool
