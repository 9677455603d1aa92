// How many request keys one reader holds at once.
#pragma once

#include <cstddef>

namespace tvk::reader {

// The most keys a SharedReader holds: a rotation needs two, three at most, and each key a
// token is tried with costs it one decryption more.
inline constexpr std::size_t kMaxKeys = 16;

}  // namespace tvk::reader
