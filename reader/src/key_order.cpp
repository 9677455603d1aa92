#include "reader/internal/key_order.h"

namespace tvk::reader::internal {

void OrderKeys(const std::atomic<std::uint32_t> *reads, std::size_t count,
               std::uint8_t *order) noexcept {
  std::uint32_t seen[kMaxKeys];
  for (std::size_t i = 0; i < count; ++i) {
    seen[i] = reads[i].load(std::memory_order_relaxed);
    order[i] = static_cast<std::uint8_t>(i);
  }
  // Insertion sort, stable: a handful of keys.
  for (std::size_t i = 1; i < count; ++i) {
    for (std::size_t j = i; j > 0 && seen[order[j - 1]] < seen[order[j]]; --j) {
      const std::uint8_t moved = order[j];
      order[j] = order[j - 1];
      order[j - 1] = moved;
    }
  }
}

void CountRead(std::atomic<std::uint32_t> *reads, std::size_t count, std::size_t key) noexcept {
  // Counts grow by one, so exactly one thread sees each count reach the mark.
  if (reads[key].fetch_add(1, std::memory_order_relaxed) + 1 != kHalveReadsAt) return;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t value = reads[i].load(std::memory_order_relaxed);
    while (!reads[i].compare_exchange_weak(value, value / 2, std::memory_order_relaxed)) {
    }
  }
}

}  // namespace tvk::reader::internal
