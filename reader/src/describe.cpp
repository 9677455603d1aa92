#include "internal/describe.h"

#include <openssl/err.h>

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

std::string TakeOpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  const char *reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "unknown reason";
}

}  // namespace tvk::reader::internal
