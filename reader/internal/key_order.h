// The order in which a reader of several keys tries them on a text, and the loop that
// tries them. The order follows the traffic: the key that read the most of the recent
// tokens goes first, so that while a request key is rotated the token of the common key
// costs one decryption, and the other key's one more.
//
// The counts are shared by every thread of the reader: atomics, read and written relaxed.
// A count that another thread changes meanwhile gives an order a token older or newer,
// which is as good; every order holds every key once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tvk/reader/key_limit.h"

namespace tvk::reader::internal {

// A key's count is halved, and every other with it, when it reaches this: the order then
// follows the last few dozen tokens, and turns within as many when the traffic turns.
inline constexpr std::uint32_t kHalveReadsAt = 64;

// Fills order[0..count) with the keys 0 .. count - 1, the most reads first, ties in the
// order of the keys. count <= kMaxKeys.
void OrderKeys(const std::atomic<std::uint32_t> *reads, std::size_t count,
               std::uint8_t *order) noexcept;

// Counts a token read by `key`, halving all `count` counts when its own reaches
// kHalveReadsAt.
void CountRead(std::atomic<std::uint32_t> *reads, std::size_t count, std::size_t key) noexcept;

// How trying one key on a text ended.
enum class KeyTry {
  kRead,         // the key decrypted it
  kRefused,      // the key refused it: a decryption spent
  kOtherLength,  // the text is not as long as the key's ciphertexts: not tried
  kFailed,       // something else went wrong (memory ran out): stop
};

struct KeysTried {
  bool read = false;             // a key read the text
  bool failed = false;           // a try failed, and the later keys were left alone
  std::size_t key = 0;           // the key that read it
  std::size_t tried = 0;         // keys that decrypted or refused
  std::size_t other_length = 0;  // keys passed by for their length
};

// Calls try_key(k) for the keys in OrderKeys's order, each at most once, until one reads
// the text or a try fails, and counts the read.
template <typename TryKey>
KeysTried TryKeys(std::atomic<std::uint32_t> *reads, std::size_t count, TryKey &&try_key) {
  std::uint8_t order[kMaxKeys];
  OrderKeys(reads, count, order);
  KeysTried result;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t key = order[i];
    switch (try_key(key)) {
      case KeyTry::kRead:
        ++result.tried;
        result.read = true;
        result.key = key;
        CountRead(reads, count, key);
        return result;
      case KeyTry::kRefused:
        ++result.tried;
        break;
      case KeyTry::kOtherLength:
        ++result.other_length;
        break;
      case KeyTry::kFailed:
        result.failed = true;
        return result;
    }
  }
  return result;
}

}  // namespace tvk::reader::internal
