// Element arithmetic on a decoder's own field tables, shared by the decoder's
// source files. Every table index is masked into the table, so a damaged
// record can give wrong answers but never an access outside it.
#ifndef TVK_DECODER_INTERNAL_RSD_ARITH_H
#define TVK_DECODER_INTERNAL_RSD_ARITH_H

#include <stdint.h>

#include "tvk/rs_decoder.h"

namespace tvk::decoder::internal {

constexpr int32_t kIndexMask = RSD_FIELD_CAPACITY - 1;
// Local polynomial and word storage: one more than the longest word, so that a
// locator or generator of degree RSD_MAX_SYMBOLS - 1 plus its constant fits.
constexpr int32_t kWork = RSD_FIELD_CAPACITY;

// True for a record that a successful rsd_setUp filled.
inline bool isReady(const RsDecoder *dec) {
  if (dec == nullptr || dec->ready != 1) return false;
  const int32_t s = dec->size;
  return s == 2 || s == 4 || s == 8 || s == 16;
}

// Multiplicative order of the field: size - 1 (at least 1 once ready).
inline int32_t order(const RsDecoder *dec) { return dec->size - 1; }

// alpha^e for any exponent e, reduced modulo the order.
inline int32_t power(const RsDecoder *dec, int32_t e) {
  const int32_t q = order(dec);
  int32_t r = e % q;
  if (r < 0) r += q;
  return dec->expTable[r & kIndexMask];
}

// Discrete logarithm of a nonzero element, 0 .. size-2 in a ready record (the
// mask only matters for a damaged one: it keeps sums of logarithms small).
inline int32_t logOf(const RsDecoder *dec, int32_t v) {
  return dec->logTable[v & kIndexMask] & kIndexMask;
}

inline int32_t mul(const RsDecoder *dec, int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  const int32_t q = order(dec);
  int32_t s = logOf(dec, a) + logOf(dec, b);  // 0 .. 30
  if (s >= q) s -= q;
  if (s >= q) s -= q;
  return dec->expTable[s & kIndexMask];
}

// a / b for b != 0; 0 when a is 0. Callers never divide by 0.
inline int32_t div(const RsDecoder *dec, int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  const int32_t q = order(dec);
  int32_t s = logOf(dec, a) - logOf(dec, b);  // -15 .. 15
  if (s < 0) s += q;
  if (s < 0) s += q;
  return dec->expTable[s & kIndexMask];
}

// The word's value at alpha^e by Horner's rule, symbols[0] the highest degree.
inline int32_t evaluateAtPower(const RsDecoder *dec, const int32_t *symbols, int32_t count,
                               int32_t e) {
  const int32_t x = power(dec, e);
  int32_t r = 0;
  for (int32_t j = 0; j < count; ++j) r = mul(dec, r, x) ^ symbols[j];
  return r;
}

// The common argument tests of rsd_decode and rsd_encode: 0 when dec, the
// counts, the base and the symbols are usable. Symbols are read only once the
// counts are known to be in range: all totalCount of them, or with dataOnly
// the first totalCount - ecCount.
inline int32_t checkWord(const RsDecoder *dec, const int32_t *symbols, int32_t totalCount,
                         int32_t ecCount, bool dataOnly) {
  if (dec == nullptr || symbols == nullptr) return RSD_ERR_NULL;
  if (!isReady(dec)) return RSD_ERR_NOT_SET_UP;
  if (totalCount > order(dec) || ecCount < 1 || ecCount >= totalCount) return RSD_ERR_COUNT;
  if (dec->generatorBase < 0 || dec->generatorBase > order(dec) - ecCount + 1) {
    return RSD_ERR_BASE;
  }
  const int32_t count = dataOnly ? totalCount - ecCount : totalCount;
  for (int32_t j = 0; j < count; ++j) {
    if (symbols[j] < 0 || symbols[j] >= dec->size) return RSD_ERR_SYMBOL;
  }
  return 0;
}

}  // namespace tvk::decoder::internal

#endif  // TVK_DECODER_INTERNAL_RSD_ARITH_H
