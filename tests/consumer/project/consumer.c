/* Calls the installed library through its installed headers only: has the app's native
 * code (app_native.c) set up GF(16) with x^4 + x + 1 and compute the check byte of a few
 * packets, and reads the exported field record. Prints every mismatch and exits non-zero if
 * any. */
#include <stdint.h>
#include <stdio.h>

#include "app_native.h"
#include "tvk/gf.h"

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

  for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const int32_t got = app_check_byte(cases[i].message);
    if (got != cases[i].expected) {
      (void)fprintf(stderr, "encode_packet(0x%02X, 0x%02X) = 0x%02X, expected 0x%02X\n",
                    (unsigned)cases[i].message[0], (unsigned)cases[i].message[1], (unsigned)got,
                    (unsigned)cases[i].expected);
      failures++;
    }
  }
  /* Exported data resolves to the library's own record, which the app's set-up wrote. */
  if (field.size != 16 || field.expTable[4] != 3 || field.logTable[3] != 4) {
    (void)fprintf(stderr, "field record: size %d, expTable[4] %d, logTable[3] %d\n",
                  (int)field.size, (int)field.expTable[4], (int)field.logTable[3]);
    failures++;
  }
  return failures == 0 ? 0 : 1;
}
