// Rebuilding the full send time of a token from its 24-bit time prefix.
#pragma once

#include <cstdint>

namespace tvk::reader {

// Range of reference instants for which the reconstruction cannot overflow.
inline constexpr std::int64_t kMaxReferenceSeconds = std::int64_t{1} << 62;

// The send time nearest to a reference instant.
struct SendTime {
  std::int64_t seconds = 0;  // Unix seconds whose low 24 bits equal the prefix
  std::int64_t offset = 0;   // seconds - reference: negative when sent before it
};

// Returns the instant nearest to `reference` (Unix seconds) whose low 24 bits (two's
// complement) equal `low24`; `low24` above 0xFFFFFF uses only its low 24 bits. Two candidates
// are equally near when they lie 2^23 s either side; the earlier one is taken, since a token
// is read after it was made. So the offset lies in [-2^23, 2^23 - 1] (about +-97 days).
// Returns false and leaves `*result` alone when |reference| > kMaxReferenceSeconds.
// `result` must not be null.
bool ReconstructSendTime(std::uint32_t low24, std::int64_t reference, SendTime *result);

}  // namespace tvk::reader
