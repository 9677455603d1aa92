// What went wrong while reading a request token, and where.
#pragma once

#include <cstddef>
#include <string>

namespace tvk::reader {

// The stage of reading that refused its input, or memory running out. The CLI maps each to
// its own exit status.
enum class Failure {
  kNone,            // nothing went wrong
  kMalformedToken,  // the token's characters or layout are wrong
  kKey,             // the private key cannot be loaded or is not an RSA key
  kDecrypt,         // the encrypted text does not decrypt with the key
  kPlaintext,       // the decrypted text is not a request plaintext
  kOutOfMemory,     // an allocation was refused (the reader's or OpenSSL's): not an input error
};

// A failure with a one-line message. Messages never quote bytes of the input verbatim: a
// byte that is not printable ASCII shows as 0xHH, so the message is safe on a terminal.
// Every function of the reader that can allocate reports a refused allocation as
// Failure::kOutOfMemory with the message "out of memory" and position 0, never by throwing;
// filling that in allocates nothing.
struct Error {
  Failure failure = Failure::kNone;  // which stage refused
  std::string message;               // one line, no trailing newline
  std::size_t position = 0;          // offset of the first bad character in the stage's input
};

}  // namespace tvk::reader
