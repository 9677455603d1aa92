// Field set-up for the decoder: power and logarithm tables of GF(2^m) built
// into the caller's record, with the primitive polynomial verified.
#include "decoder/internal/rsd_arith.h"
#include "tvk/rs_decoder.h"

extern "C" int32_t rsd_setUp(RsDecoder *dec, int32_t primitive, int32_t size,
                             int32_t generatorBase) {
  if (dec == nullptr) return RSD_ERR_NULL;
  *dec = RsDecoder{};
  if (size != 2 && size != 4 && size != 8 && size != 16) return RSD_ERR_SIZE;
  if (generatorBase < 0 || generatorBase > size - 1) return RSD_ERR_BASE;

  // As in the encoder, only the bits below size reduce the doubled element.
  const int32_t low = primitive & (size - 1);
  RsDecoder built{};
  int32_t seen = 0;  // bit v set once alpha^i = v was produced
  int32_t x = 1;
  for (int32_t i = 0; i < size - 1; ++i) {
    // A repeat (or 0) before size - 1 steps: alpha's order is too small.
    if (x == 0 || (seen & (1 << x)) != 0) return RSD_ERR_PRIMITIVE;
    seen |= 1 << x;
    built.expTable[i] = x;
    built.logTable[x] = i;
    x <<= 1;
    if (x >= size) x = (x ^ low) & (size - 1);
  }
  if (x != 1) return RSD_ERR_PRIMITIVE;  // alpha^(size-1) must close the cycle

  built.size = size;
  built.primitive = primitive;
  built.generatorBase = generatorBase;
  built.ready = 1;
  *dec = built;
  return 0;
}
