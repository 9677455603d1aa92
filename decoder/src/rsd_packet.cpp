// Packets: a 2-byte message as four nibbles plus two check nibbles in GF(16).
#include "decoder/internal/rsd_arith.h"
#include "tvk/rs_decoder.h"

// The decoder's private arithmetic (decoder/internal/rsd_arith.h).
namespace rsd = tvk::decoder::internal;

namespace {

constexpr int32_t kCheckNibbles = 2;

// Refusals shared by both packet entry points.
int32_t checkPacketField(const RsDecoder *dec, const uint8_t *message) {
  if (dec == nullptr || message == nullptr) return RSD_ERR_NULL;
  if (!rsd::isReady(dec)) return RSD_ERR_NOT_SET_UP;
  if (dec->size != 16) return RSD_ERR_SIZE;
  // The generator's roots are alpha^base and alpha^(base+1), so in GF(16) the base may be at most
  // 14.
  if (dec->generatorBase > dec->size - kCheckNibbles) return RSD_ERR_BASE;
  return 0;
}

// Nibbles go high half first, check last: bytes 0x12, 0x34 with check 0x56 become 1, 2, 3, 4, 5,
// 6.
void split(const uint8_t *message, int32_t check, int32_t (&nibbles)[RSD_PACKET_SYMBOLS]) {
  nibbles[0] = message[0] >> 4;
  nibbles[1] = message[0] & 15;
  nibbles[2] = message[1] >> 4;
  nibbles[3] = message[1] & 15;
  nibbles[4] = (check >> 4) & 15;
  nibbles[5] = check & 15;
}

uint8_t join(int32_t high, int32_t low) { return static_cast<uint8_t>((high << 4) | low); }

}  // namespace

extern "C" int32_t rsd_encodePacket(const RsDecoder *dec, const uint8_t message[2]) {
  const int32_t status = checkPacketField(dec, message);
  if (status != 0) return status;
  int32_t nibbles[RSD_PACKET_SYMBOLS];
  // The zero check only fills the last two places, which rsd_encode overwrites with the remainder.
  split(message, 0, nibbles);
  const int32_t encoded = rsd_encode(dec, nibbles, RSD_PACKET_SYMBOLS, kCheckNibbles);
  if (encoded != 0) return encoded;
  return nibbles[4] * 16 + nibbles[5];
}

extern "C" int32_t rsd_checkPacket(const RsDecoder *dec, const uint8_t message[2], int32_t check,
                                   RsPacketResult *out) {
  if (out == nullptr) return RSD_ERR_NULL;
  *out = RsPacketResult{};
  // Index 0 is a real nibble, so -1 marks that none was corrected.
  out->nibble = -1;
  int32_t status = checkPacketField(dec, message);
  if (status == 0 && (check < 0 || check > 255)) status = RSD_ERR_SYMBOL;
  // The input is echoed even on refusal, and a null message gets this far with its status already
  // set.
  if (message != nullptr) {
    out->message[0] = message[0];
    out->message[1] = message[1];
  }
  // An out-of-range check keeps its low eight bits here: 256 is reported as 0.
  out->check = static_cast<uint8_t>(check & 255);
  if (status != 0) {
    out->status = status;
    return status;
  }

  int32_t nibbles[RSD_PACKET_SYMBOLS];
  split(message, check, nibbles);
  RsDecodeResult found{};
  // rsd_decode changes nibbles only when it corrects, so otherwise out keeps the bytes as
  // received.
  status = rsd_decode(dec, nibbles, RSD_PACKET_SYMBOLS, kCheckNibbles, &found);
  out->status = status;
  if (status == RSD_CORRECTED) {
    // Two check nibbles correct at most one, so there is exactly one here.
    out->nibble = found.positions[0];
    out->now = nibbles[out->nibble];
    // Correction XORed the magnitude in, so XORing again recovers the received nibble: now 5,
    // magnitude 3, was 6.
    out->was = out->now ^ found.magnitudes[0];
    out->message[0] = join(nibbles[0], nibbles[1]);
    out->message[1] = join(nibbles[2], nibbles[3]);
    out->check = join(nibbles[4], nibbles[5]);
  }
  return status;
}
