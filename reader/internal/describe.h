// Small helpers for error messages: a byte shown safely, whatever it is.
#pragma once

#include <string>

namespace tvk::reader::internal {

// "'A'" for printable ASCII other than the quote, "0xHH" for any other byte.
std::string DescribeByte(unsigned char byte);

}  // namespace tvk::reader::internal
