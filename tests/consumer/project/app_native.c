/* An app's own native code, as docs/android.md shows it: the check byte of a 2-byte packet.
 * The encoder keeps its field and scratch records process-wide, so it serves one caller at a
 * time, and the field is set up before any other encoder call: here one function does both,
 * and its callers take turns. */
#include "app_native.h"

#include "tvk/gf.h"
#include "tvk/rs_encoder.h"

int32_t app_check_byte(const uint8_t message[2]) {
  gf_genericGF(19, 16, 1); /* GF(16), x^4 + x + 1, generator base 1 */
  return encode_packet(message);
}
