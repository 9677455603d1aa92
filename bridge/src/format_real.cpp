// Why the bridge converts reals by itself: std::to_chars would bring the C++
// runtime into the shipped .so, and snprintf follows the process's locale.
//
// Fixed-point text of a double with six decimals, as C-locale printf("%f")
// prints it: exact binary-to-decimal conversion in a small fixed-size big
// integer, rounded to nearest with ties to even. No heap, no locale.
#include <stdint.h>
#include <string.h>

#include "bridge/internal/bridge_format.h"

namespace {

// 1024 bits hold the largest double's integer part; two spare limbs.
constexpr int kLimbs = 34;

struct Big {
  uint32_t limb[kLimbs];  // little-endian 32-bit limbs
  int used;               // limbs in use; limb[used..] are 0
};

void bigSet(Big *b, uint64_t v) {
  memset(b, 0, sizeof *b);
  b->limb[0] = static_cast<uint32_t>(v);
  b->limb[1] = static_cast<uint32_t>(v >> 32);
  b->used = b->limb[1] != 0 ? 2 : (b->limb[0] != 0 ? 1 : 0);
}

void bigTrim(Big *b) {
  while (b->used > 0 && b->limb[b->used - 1] == 0) {
    --b->used;
  }
}

void bigMulSmall(Big *b, uint32_t m) {
  uint64_t carry = 0;
  for (int i = 0; i < b->used; ++i) {
    uint64_t t = static_cast<uint64_t>(b->limb[i]) * m + carry;
    b->limb[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0 && b->used < kLimbs) {
    b->limb[b->used++] = static_cast<uint32_t>(carry);
  }
}

// b <<= shift; the callers keep the result within kLimbs limbs.
void bigShiftLeft(Big *b, int shift) {
  const int whole = shift / 32;
  const int bits = shift % 32;
  for (int i = kLimbs - 1; i >= 0; --i) {
    uint64_t v = 0;
    const int src = i - whole;
    if (src >= 0) {
      v = static_cast<uint64_t>(b->limb[src]) << bits;
      if (bits != 0 && src - 1 >= 0) {
        v |= static_cast<uint64_t>(b->limb[src - 1]) >> (32 - bits);
      }
    }
    b->limb[i] = static_cast<uint32_t>(v);
  }
  b->used = kLimbs;
  bigTrim(b);
}

bool bigBit(const Big *b, int bit) {
  const int i = bit / 32;
  return i < kLimbs && ((b->limb[i] >> (bit % 32)) & 1u) != 0;
}

bool bigAnyBelow(const Big *b, int bit) {
  for (int i = 0; i < kLimbs && i * 32 < bit; ++i) {
    const int n = bit - i * 32;
    const uint32_t mask = n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
    if ((b->limb[i] & mask) != 0) {
      return true;
    }
  }
  return false;
}

// b >>= shift.
void bigShiftRight(Big *b, int shift) {
  const int whole = shift / 32;
  const int bits = shift % 32;
  for (int i = 0; i < kLimbs; ++i) {
    uint64_t v = 0;
    const int src = i + whole;
    if (src < kLimbs) {
      v = b->limb[src] >> bits;
      if (bits != 0 && src + 1 < kLimbs) {
        v |= static_cast<uint64_t>(b->limb[src + 1]) << (32 - bits);
      }
    }
    b->limb[i] = static_cast<uint32_t>(v);
  }
  b->used = kLimbs;
  bigTrim(b);
}

void bigIncrement(Big *b) {
  for (int i = 0; i < kLimbs; ++i) {
    if (++b->limb[i] != 0) {
      break;
    }
  }
  b->used = kLimbs;
  bigTrim(b);
}

// b /= d; returns the remainder.
uint32_t bigDivSmall(Big *b, uint32_t d) {
  uint64_t rem = 0;
  for (int i = b->used - 1; i >= 0; --i) {
    const uint64_t cur = (rem << 32) | b->limb[i];
    b->limb[i] = static_cast<uint32_t>(cur / d);
    rem = cur % d;
  }
  bigTrim(b);
  return static_cast<uint32_t>(rem);
}

size_t copyOut(const char *text, size_t n, char *out, size_t capacity) {
  if (n > capacity) {
    return 0;
  }
  memcpy(out, text, n);
  return n;
}

// The digits of value * 10^6, rounded to nearest with ties to even, when
// they fit 64 bits: value = mantissa * 2^e2 with e2 <= 0, the product with
// 10^6 exact in 128 bits (mantissa < 2^53, 10^6 < 2^20). Returns false
// otherwise, for the big-integer path.
bool scaledSmall(uint64_t mantissa, int e2, uint64_t *n) {
  if (e2 > 0) {
    return false;
  }
  const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * 1000000u;
  const int shift = -e2;
  if (shift >= 128) {
    *n = 0;  // product < 2^73: below half of one unit
    return true;
  }
  unsigned __int128 q = product >> shift;
  if (shift > 0) {
    const unsigned __int128 rest = product & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) {
      ++q;
    }
  }
  if ((q >> 64) != 0) {
    return false;
  }
  *n = static_cast<uint64_t>(q);
  return true;
}

// Decimal digits of a value times 10^6, least significant first, the most that
// the big-integer path writes.
constexpr size_t kMaxDigits = 330;

// The text of the `count` digits (least significant first) as the sign, the
// integer part and six decimals; `digits` is padded to seven, so that the
// integer part has a digit, and must have room for them.
size_t digitsText(bool negative, char *digits, size_t count, char *out, size_t capacity) {
  while (count < 7) {
    digits[count++] = '0';
  }
  char text[kMaxDigits + 2];
  size_t len = 0;
  if (negative) {
    text[len++] = '-';
  }
  for (size_t i = count; i > 0; --i) {
    if (i == 6) {
      text[len++] = '.';
    }
    text[len++] = digits[i - 1];
  }
  return copyOut(text, len, out, capacity);
}

// The text of n / 10^6 with six decimals and the sign.
size_t smallText(bool negative, uint64_t n, char *out, size_t capacity) {
  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return digitsText(negative, digits, count, out, capacity);
}

}  // namespace

size_t bridge_formatReal(double value, char *out, size_t capacity) {
  uint64_t bits = 0;
  memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);

  if (exponent == 0x7FF) {
    const char *text = fraction != 0 ? (negative ? "-nan" : "nan") : (negative ? "-inf" : "inf");
    return copyOut(text, strlen(text), out, capacity);
  }

  // value = mantissa * 2^e2, exactly.
  const uint64_t mantissa = exponent == 0 ? fraction : (fraction | (uint64_t{1} << 52));
  const int e2 = exponent == 0 ? -1074 : exponent - 1075;

  uint64_t small = 0;
  if (scaledSmall(mantissa, e2, &small)) {
    return smallText(negative, small, out, capacity);
  }

  // n = value * 10^6 rounded to an integer, ties to even.
  Big n;
  bigSet(&n, mantissa);
  bigMulSmall(&n, 1000000u);
  if (e2 >= 0) {
    bigShiftLeft(&n, e2);
  } else {
    const int shift = -e2;
    const bool half = bigBit(&n, shift - 1);
    const bool sticky = bigAnyBelow(&n, shift - 1);
    bigShiftRight(&n, shift);
    if (half && (sticky || bigBit(&n, 0))) {
      bigIncrement(&n);
    }
  }

  // Decimal digits, least significant first.
  char digits[kMaxDigits];
  size_t count = 0;
  while (n.used > 0 && count + 9 <= sizeof digits) {
    uint32_t chunk = bigDivSmall(&n, 1000000000u);
    const bool last = n.used == 0;
    for (int i = 0; i < 9 && (!last || chunk != 0); ++i) {
      digits[count++] = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  return digitsText(negative, digits, count, out, capacity);
}
