// The bridge's own bounded formatter: %s %d %f %02X and %%, typed values,
// no locale, nothing written past the capacity.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "bridge/internal/bridge_format.h"

namespace {

// Appends to a destination while keeping one byte free for the NUL.
struct Sink {
  char *dst;        // start of the destination
  size_t capacity;  // bytes available from dst
  size_t length;    // characters written so far
  bool overflow;    // set once a character didn't fit
};

void put(Sink *s, char c) {
  if (s->capacity == 0 || s->length >= s->capacity - 1) {
    s->overflow = true;
    return;
  }
  s->dst[s->length++] = c;
}

// As n calls of put, in one copy: what fits, then the overflow mark.
void putText(Sink *s, const char *text, size_t n) {
  if (s->overflow) {
    return;
  }
  const size_t room = s->capacity == 0 ? 0 : s->capacity - 1 - s->length;
  const size_t fits = n < room ? n : room;
  memcpy(s->dst + s->length, text, fits);
  s->length += fits;
  if (fits < n) {
    s->overflow = true;
  }
}

void putSigned(Sink *s, int32_t v) {
  char digits[12];
  size_t n = 0;
  // Widened so that INT32_MIN negates without overflow.
  int64_t w = v;
  const bool negative = w < 0;
  if (negative) {
    w = -w;
  }
  do {
    digits[n++] = static_cast<char>('0' + w % 10);
    w /= 10;
  } while (w != 0);
  if (negative) {
    put(s, '-');
  }
  while (n > 0) {
    put(s, digits[--n]);
  }
}

void putHex2(Sink *s, uint32_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  char digits[8];
  size_t n = 0;
  do {
    digits[n++] = kDigits[v & 0xFu];
    v >>= 4;
  } while (v != 0);
  if (n < 2) {
    digits[n++] = '0';
  }
  while (n > 0) {
    put(s, digits[--n]);
  }
}

int fail(char *destination, size_t capacity) {
  if (capacity > 0) {
    destination[0] = '\0';
  }
  return -1;
}

}  // namespace

int bridge_format(char *destination, size_t capacity, const char *format, const BridgeArg *args,
                  size_t count) {
  if (capacity == 0) {
    return -1;
  }
  Sink s = {destination, capacity, 0, false};
  size_t next = 0;
  for (const char *p = format; *p != '\0' && !s.overflow; ++p) {
    if (*p != '%') {
      const char *end = p;  // the run of plain characters up to the next conversion
      while (end[1] != '\0' && end[1] != '%') {
        ++end;
      }
      putText(&s, p, static_cast<size_t>(end - p) + 1);
      p = end;
      continue;
    }
    ++p;
    if (*p == '%') {
      put(&s, '%');
      continue;
    }
    BridgeArgKind want;
    if (*p == 's' || *p == 'd' || *p == 'f') {
      want = *p == 's' ? kBridgeArgText : (*p == 'd' ? kBridgeArgInt : kBridgeArgReal);
    } else if (p[0] == '0' && p[1] == '2' && p[2] == 'X') {
      want = kBridgeArgUnsigned;
      p += 2;
    } else {
      return fail(destination, capacity);
    }
    if (next >= count || args[next].kind != want) {
      return fail(destination, capacity);
    }
    const BridgeArg &a = args[next++];
    switch (want) {
      case kBridgeArgText:
        if (a.text == nullptr) {
          return fail(destination, capacity);
        }
        putText(&s, a.text, strlen(a.text));
        break;
      case kBridgeArgInt:
        putSigned(&s, a.integer);
        break;
      case kBridgeArgUnsigned:
        putHex2(&s, a.unsignedValue);
        break;
      case kBridgeArgReal: {
        char text[320];
        const size_t n = bridge_formatReal(a.real, text, sizeof text);
        putText(&s, text, n);
        break;
      }
    }
  }
  if (s.overflow || next != count || s.length > INT32_MAX) {
    return fail(destination, capacity);
  }
  destination[s.length] = '\0';
  return static_cast<int>(s.length);
}
