// One RSA OAEP SHA-1 decryption set up for a key and kept for many decryptions: the
// OpenSSL context (with its fetched methods and digests) and the ciphertext buffer are made
// once instead of per token. Used by one thread at a time.
//
// A refused allocation can spoil a key's blinding. OpenSSL updates the blinding at every
// private-key operation and renews it every 32; an allocation refused while it does so
// leaves the blinding wrong, and each later decryption with the key fails as if its text
// were bad, until the next renewal. Refusing every allocation in turn
// (tests/reader/oom_test.cpp) shows it happening only in a decryption that itself fails
// for want of memory, the blinding's update failing with it. So the repair follows such a
// failure and costs nothing on the way of a text that the key refuses: a context on a copy
// of its own drops the copy and makes a fresh one (a fresh blinding) at its next
// decryption. A context on a key that others share cannot replace the key, so it marks the
// key suspect instead; a text refused with a suspect key, or while another decryption with
// the key was under way (whose failure could spoil the blinding before it is marked), is
// tried once more on a fresh copy.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "reader/internal/openssl_ptr.h"
#include "tvk/reader/error.h"

namespace tvk::reader::internal {

// What the users of one key that they all decrypt with keep together.
struct SharedKeyUse {
  std::atomic<bool> suspect{false};     // a decryption with it ran out of memory
  std::atomic<unsigned> decrypting{0};  // decryptions with it under way
};

class OaepContext {
 public:
  // Decrypts with `key`, whose modulus holds `modulus_bytes` bytes (what RequestKey learnt
  // when it loaded the key: OpenSSL's own figure can be missing). `key` must outlive this
  // object. With `shared` null the context works on a copy of the key made at its first
  // decryption: a copy of its own keeps OpenSSL's per-key blinding, which it guards with a
  // lock, away from other threads. Otherwise it works on the key itself, and `*shared`
  // (kept with the key, for every user of it) is the key's mark (see above).
  OaepContext(EVP_PKEY *key, int modulus_bytes, SharedKeyUse *shared) noexcept;
  ~OaepContext();
  OaepContext(const OaepContext &) = delete;
  OaepContext &operator=(const OaepContext &) = delete;

  // RequestKey::Decrypt's contract (request_key.h), with the same checks in the same order
  // and the same messages; the OpenSSL context is set up at the first call that reaches it.
  // OpenSSL running out of memory gives Failure::kOutOfMemory; the reader's own refused
  // allocations (the ciphertext, the plaintext, a message) throw std::bad_alloc, for the
  // guard of the public function that called this, and leave the object fit for the next
  // call. Otherwise, on failure `*plaintext` is left empty. Leaves no error in OpenSSL's
  // error queue.
  bool Decrypt(std::string_view encrypted_text, std::string *plaintext, Error *error);

 private:
  enum class Attempt;

  static bool SetUp(EVP_PKEY *key, KeyContextPtr *context);
  Attempt DecryptWith(EVP_PKEY_CTX *context, std::string *plaintext, std::string *reason,
                      Error *error) const;
  Attempt DecryptShared(std::string *plaintext, std::string *reason, Error *error);

  EVP_PKEY *key_;           // the key to decrypt with
  int modulus_bytes_;       // its modulus in bytes: what a ciphertext must hold
  SharedKeyUse *shared_;    // null: work on a copy of the key; else the key's mark
  KeyPtr copy_;             // that copy, once made
  KeyContextPtr context_;   // set up for OAEP SHA-1 on the copy, or on the key
  std::string ciphertext_;  // the decoded encrypted text, never above the modulus
};

}  // namespace tvk::reader::internal
