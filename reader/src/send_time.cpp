#include "tvk/reader/send_time.h"

namespace tvk::reader {

bool ReconstructSendTime(std::uint32_t low24, std::int64_t reference, SendTime *result) {
  if (reference > kMaxReferenceSeconds || reference < -kMaxReferenceSeconds) return false;
  constexpr std::int64_t kWrap = std::int64_t{1} << 24;
  // Forward distance to the next instant with these low bits, in [0, 2^24); unsigned
  // arithmetic gives the two's-complement low bits of a negative reference too.
  const auto forward = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(low24) - static_cast<std::uint64_t>(reference)) &
      static_cast<std::uint64_t>(kWrap - 1));
  // Step back when the previous instant is nearer, or as near (then the past wins).
  const std::int64_t offset = forward >= kWrap / 2 ? forward - kWrap : forward;
  result->seconds = reference + offset;
  result->offset = offset;
  return true;
}

}  // namespace tvk::reader
