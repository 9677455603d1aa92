// Sets up GF(16) with x^4 + x + 1 and first root alpha^1, then prints the two
// check symbols of a few 2-byte packets, as the shipped library computes them.
#include <cstdint>
#include <cstdio>

#include "tvk/gf.h"
#include "tvk/rs_encoder.h"

int main() {
  gf_genericGF(19, 16, 1);
  std::printf("gf_genericGF(19, 16, 1)\n");
  const uint8_t packets[][2] = {
      {0x00, 0x00}, {0x12, 0x34}, {0xFF, 0xFF}, {0xA5, 0x5A}, {0x80, 0x00}};
  for (const auto &p : packets) {
    const int32_t check = encode_packet(p);
    std::printf("  encode_packet(0x%02X, 0x%02X) = 0x%02X\n", p[0], p[1],
                static_cast<unsigned>(check));
  }
  return 0;
}
