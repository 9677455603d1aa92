// One RSA OAEP SHA-1 decryption set up for a key and kept for many decryptions: the
// OpenSSL context (with its fetched methods and digests) and the ciphertext buffer are made
// once instead of per token. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"

struct evp_pkey_st;
struct evp_pkey_ctx_st;

namespace tvk::reader::internal {

class OaepContext {
 public:
  // Decrypts with `key`, whose modulus holds `modulus_bytes` bytes (what RequestKey learnt
  // when it loaded the key: OpenSSL's own figure can be missing). `key` must outlive this
  // object. With `own_copy` the context works on a copy of the key made at the first
  // decryption: a copy of its own keeps OpenSSL's per-key blinding state, which it guards
  // with a lock, away from other threads.
  OaepContext(evp_pkey_st *key, int modulus_bytes, bool own_copy) noexcept;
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
  struct FreeKey {
    void operator()(evp_pkey_st *key) const;
  };
  struct FreeContext {
    void operator()(evp_pkey_ctx_st *context) const;
  };
  using KeyPtr = std::unique_ptr<evp_pkey_st, FreeKey>;
  using ContextPtr = std::unique_ptr<evp_pkey_ctx_st, FreeContext>;
  enum class Attempt;

  static bool SetUp(evp_pkey_st *key, ContextPtr *context);
  Attempt DecryptWith(evp_pkey_ctx_st *context, std::string *plaintext, std::string *reason,
                      Error *error) const;

  evp_pkey_st *key_;        // the key to decrypt with
  int modulus_bytes_;       // its modulus in bytes: what a ciphertext must hold
  bool own_copy_;           // whether to work on a copy of it
  KeyPtr copy_;             // that copy, once made
  ContextPtr context_;      // set up for OAEP SHA-1 on the copy, or on the key
  std::string ciphertext_;  // the decoded encrypted text
};

}  // namespace tvk::reader::internal
