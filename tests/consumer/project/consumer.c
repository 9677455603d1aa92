/* Calls the installed library through its installed headers only: sets up
 * GF(16) with x^4 + x + 1, reads the exported field record and checks the
 * check byte of a few packets. Prints every mismatch and exits non-zero if any. */
#include <stdint.h>
#include <stdio.h>

#include "tvk/gf.h"
#include "tvk/rs_encoder.h"

struct Case {
  uint8_t message[2]; /* the 2-byte packet */
  int32_t expected;   /* its check byte, worked out by hand in GF(16) */
};

int main(void) {
  static const struct Case cases[] = {
      {{0x12, 0x34}, 0xC3},
      {{0x80, 0x00}, 0xDC},
      {{0xFF, 0xFF}, 0xA9},
      {{0x00, 0x00}, 0x00},
  };
  int failures = 0;
  size_t i;

  gf_genericGF(19, 16, 1);
  /* Exported data resolves to the library's own record. */
  if (field.size != 16 || field.expTable[4] != 3 || field.logTable[3] != 4) {
    (void)fprintf(stderr, "field record: size %d, expTable[4] %d, logTable[3] %d\n",
                  (int)field.size, (int)field.expTable[4], (int)field.logTable[3]);
    failures++;
  }
  for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const int32_t got = encode_packet(cases[i].message);
    if (got != cases[i].expected) {
      (void)fprintf(stderr, "encode_packet(0x%02X, 0x%02X) = 0x%02X, expected 0x%02X\n",
                    (unsigned)cases[i].message[0], (unsigned)cases[i].message[1], (unsigned)got,
                    (unsigned)cases[i].expected);
      failures++;
    }
  }
  return failures == 0 ? 0 : 1;
}
