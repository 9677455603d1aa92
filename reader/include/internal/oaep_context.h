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
  // Decrypts with `key`, which must outlive this object unless `own_copy` is set: then the
  // context works on a copy of the key made at the first decryption. A copy of its own
  // keeps OpenSSL's per-key blinding state, which it guards with a lock, away from other
  // threads.
  OaepContext(evp_pkey_st *key, bool own_copy);
  ~OaepContext();
  OaepContext(const OaepContext &) = delete;
  OaepContext &operator=(const OaepContext &) = delete;

  // RequestKey::Decrypt's contract (request_key.h), with the same checks in the same order
  // and the same messages; the OpenSSL context is set up at the first call that reaches it.
  // On failure `*plaintext` is left empty.
  bool Decrypt(std::string_view encrypted_text, std::string *plaintext, Error *error);

 private:
  struct FreeKey {
    void operator()(evp_pkey_st *key) const;
  };
  struct FreeContext {
    void operator()(evp_pkey_ctx_st *context) const;
  };
  bool SetUp(Error *error);

  evp_pkey_st *key_;                                       // the key to decrypt with
  bool own_copy_;                                          // whether to work on a copy of it
  std::unique_ptr<evp_pkey_st, FreeKey> copy_;             // that copy, once made
  std::unique_ptr<evp_pkey_ctx_st, FreeContext> context_;  // set up for OAEP SHA-1
  std::string ciphertext_;                                 // the decoded encrypted text
};

}  // namespace tvk::reader::internal
