// What a key's PEM text holds, told before OpenSSL reads it, so that a file that is not one
// key of a kind the reader takes is refused saying what it is instead of with OpenSSL's
// "unsupported": binary data, more than one block, a block cut short, an encrypted key, a
// certificate, a block of another label.
#pragma once

#include <string>
#include <string_view>

#include "tvk/reader/error.h"

namespace tvk::reader::internal {

// The kinds of key text the reader reads.
enum class PemKey {
  kPrivate,  // "PRIVATE KEY" (PKCS#8) or "RSA PRIVATE KEY" (PKCS#1), unencrypted
  kPublic,   // "PUBLIC KEY" (SubjectPublicKeyInfo) or "RSA PUBLIC KEY" (PKCS#1)
};

// Looks at `pem`: it must hold exactly one PEM block ("-----BEGIN LABEL-----" at the start
// of a line, up to its "-----END LABEL-----"), whose label is one of a private key's or,
// when `public_taken`, a public key's. Writes the kind to `*kind` and returns true; else
// refuses with Failure::kKey and a message that starts with `subject` (how the text is
// named: the key file, or "the PEM text") and says what the text holds. Does not parse the
// block's body: OpenSSL does. Throws std::bad_alloc when memory runs out.
bool CheckPemText(std::string_view pem, const std::string &subject, bool public_taken, PemKey *kind,
                  Error *error);

// The fewest bits an RSA request key has: the app refuses a shorter key when it is
// configured, so no token is ever encrypted to one.
inline constexpr int kMinKeyBits = 2048;

// Refuses a key of `bits` below kMinKeyBits, saying so and why (Failure::kKey); true when
// the size is one a request key has. Throws std::bad_alloc when memory runs out.
bool CheckKeyBits(int bits, Error *error);

}  // namespace tvk::reader::internal
