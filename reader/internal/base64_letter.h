// The standard base64 alphabet, for the decoder (base64.cpp) and the check of long tokens
// (layout_check.cpp), which must agree on it letter for letter.
#pragma once

namespace tvk::reader::internal {

// The value of a base64 letter, or -1 for any other byte.
inline int Base64LetterValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace tvk::reader::internal
