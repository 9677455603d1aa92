// What a RequestKey holds once a key is loaded, in one block: the key, what its decryptions
// need and share, and its identity.
#pragma once

#include <string>

#include "reader/internal/oaep_context.h"
#include "reader/internal/openssl_ptr.h"

namespace tvk::reader::internal {

struct HeldKey {
  KeyPtr key;             // the private key
  int modulus_bytes = 0;  // its modulus in bytes: what a ciphertext must hold
  std::string id;         // RequestKey::id()
  SharedKeyUse use;       // how its decryptions go, on every thread (oaep_context.h)
};

}  // namespace tvk::reader::internal
