// Small helpers for error messages: a byte shown safely, whatever it is; OpenSSL's reason.
#pragma once

#include <string>

namespace tvk::reader::internal {

// "'A'" for printable ASCII other than the quote, "0xHH" for any other byte.
std::string DescribeByte(unsigned char byte);

// The oldest reason in this thread's OpenSSL error queue as text ("no reason given" when
// it is empty); the queue is empty afterwards.
std::string TakeOpenSslReason();

}  // namespace tvk::reader::internal
