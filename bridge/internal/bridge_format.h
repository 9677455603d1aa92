// Bounded, locale-independent text formatting for the bridge.
//
// The request plaintext is a wire format: it must read the same whatever
// locale the host process runs in (a JVM calls setlocale, and libc's "%f"
// would then print a decimal comma). So the bridge never formats with libc's
// printf family; it uses this small formatter, which knows exactly the
// conversions the bridge needs and takes its values as a typed list, so that
// a format and its values can't disagree silently.
#ifndef TVK_BRIDGE_INTERNAL_BRIDGE_FORMAT_H
#define TVK_BRIDGE_INTERNAL_BRIDGE_FORMAT_H

#include <stddef.h>
#include <stdint.h>

// Which member of a BridgeArg holds its value.
enum BridgeArgKind {
  kBridgeArgText = 1,      // consumed by %s
  kBridgeArgInt = 2,       // consumed by %d
  kBridgeArgUnsigned = 3,  // consumed by %02X
  kBridgeArgReal = 4       // consumed by %f
};

// One value for bridge_format. Build it with the bridge_arg* functions.
struct BridgeArg {
  BridgeArgKind kind;      // which of the members below is meant
  const char *text;        // %s: NUL-terminated text, never null
  int32_t integer;         // %d: signed decimal
  uint32_t unsignedValue;  // %02X: upper-case hex, at least two digits
  double real;             // %f: fixed point, six decimals
};

inline BridgeArg bridge_argText(const char *text) {
  BridgeArg a = {kBridgeArgText, text, 0, 0, 0.0};
  return a;
}
inline BridgeArg bridge_argInt(int32_t value) {
  BridgeArg a = {kBridgeArgInt, "", value, 0, 0.0};
  return a;
}
inline BridgeArg bridge_argUnsigned(uint32_t value) {
  BridgeArg a = {kBridgeArgUnsigned, "", 0, value, 0.0};
  return a;
}
inline BridgeArg bridge_argReal(double value) {
  BridgeArg a = {kBridgeArgReal, "", 0, 0, value};
  return a;
}

// Formats `args` (count values) by `format` into destination, NUL-terminated.
//
// The format holds plain characters and exactly these conversions: "%s",
// "%d", "%f", "%02X" and "%%". Each conversion consumes the next value, which
// must be of the kind noted in BridgeArgKind. They print as C-locale printf
// prints them: "%f" is the correctly rounded value with six decimals (ties to
// even), "inf"/"nan" with a '-' when the sign bit is set.
//
// capacity is the number of bytes from destination to the end of its buffer.
// Returns the number of characters written (NUL not counted). Returns -1 and
// leaves destination as the empty text (when capacity > 0) if the text and
// its NUL don't fit the capacity, if the format holds any other conversion,
// or if the values don't match the conversions in number or kind. Never
// writes at or past destination + capacity.
int bridge_format(char *destination, size_t capacity, const char *format, const BridgeArg *args,
                  size_t count);

// Writes `value` as C-locale printf("%f") would into out (no NUL). Returns the
// number of characters, or 0 if they would exceed `capacity`. 320 bytes
// always suffice (the longest, -DBL_MAX, takes 316).
size_t bridge_formatReal(double value, char *out, size_t capacity);

#endif  // TVK_BRIDGE_INTERNAL_BRIDGE_FORMAT_H
