/*
 * Words a byte for messages: printable ASCII in single quotes, anything else, and the quote
 * itself, as hex like 0x0A.
 */
#include "reader/internal/describe.h"

#include <cstdio>

namespace tvk::reader::internal {

std::string DescribeByte(unsigned char byte) {
  if (byte >= 0x20 && byte < 0x7F && byte != '\'') {
    return std::string("'") + static_cast<char>(byte) + "'";
  }
  char hex[8];
  (void)std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(byte));
  return hex;
}

}  // namespace tvk::reader::internal
