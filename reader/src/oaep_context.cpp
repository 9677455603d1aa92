#include "internal/oaep_context.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "internal/openssl_errors.h"
#include "internal/refusal.h"
#include "internal/throwing.h"

namespace tvk::reader::internal {
namespace {

// Decryption of a text of the modulus's length fails on the input only when its number is
// not below the modulus or its padding does not decode; any other failure, or none named,
// comes from memory running out.
bool CiphertextRefused(const OpenSslErrors &errors) {
  return !errors.OutOfMemory() && (errors.Has(ERR_LIB_RSA, RSA_R_OAEP_DECODING_ERROR) ||
                                   errors.Has(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_MODULUS));
}

}  // namespace

// How one attempt at decrypting ended.
enum class OaepContext::Attempt {
  kDecrypted,    // `*plaintext` holds the plaintext
  kTextRefused,  // OpenSSL says the text is no ciphertext for the key; `*reason` says how
  kFailed,       // `*error` is filled
};

void OaepContext::FreeKey::operator()(evp_pkey_st *key) const { EVP_PKEY_free(key); }
void OaepContext::FreeContext::operator()(evp_pkey_ctx_st *context) const {
  EVP_PKEY_CTX_free(context);
}

OaepContext::OaepContext(evp_pkey_st *key, int modulus_bytes, bool own_copy) noexcept
    : key_(key), modulus_bytes_(modulus_bytes), own_copy_(own_copy) {}
OaepContext::~OaepContext() = default;

// Setting up looks at nothing of the input and needs only what every OpenSSL 3 has (RSA
// and SHA-1 in its default provider). Refusing every allocation in turn shows it failing
// only after memory ran out, often much earlier: an allocation refused while OpenSSL first
// registered its algorithms leaves some of them missing without a word, and setting up
// then fails with "unsupported", "internal error", "conflicting names" and the like, with
// no sign of memory in the queue. So its failure is never the token's.
bool OaepContext::SetUp(EVP_PKEY *key, ContextPtr *context) {
  context->reset(key != nullptr ? EVP_PKEY_CTX_new(key, nullptr) : nullptr);
  if (!*context || EVP_PKEY_decrypt_init(context->get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context->get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(context->get(), EVP_sha1()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(context->get(), EVP_sha1()) <= 0) {
    context->reset();
    return false;
  }
  return true;
}

OaepContext::Attempt OaepContext::DecryptWith(EVP_PKEY_CTX *context, std::string *plaintext,
                                              std::string *reason, Error *error) const {
  const auto *in = reinterpret_cast<const unsigned char *>(ciphertext_.data());
  std::size_t out_size = 0;
  // Sizing looks at nothing of the input either.
  if (EVP_PKEY_decrypt(context, nullptr, &out_size, in, ciphertext_.size()) <= 0) {
    OutOfMemory(error);
    return Attempt::kFailed;
  }
  plaintext->resize(out_size);
  if (EVP_PKEY_decrypt(context, reinterpret_cast<unsigned char *>(plaintext->data()), &out_size, in,
                       ciphertext_.size()) <= 0) {
    plaintext->clear();
    const OpenSslErrors errors;
    const char *text = errors.Reason();
    if (!CiphertextRefused(errors) || text == nullptr) {
      OutOfMemory(error);
      return Attempt::kFailed;
    }
    reason->assign(text);
    return Attempt::kTextRefused;
  }
  plaintext->resize(out_size);
  return Attempt::kDecrypted;
}

bool OaepContext::Decrypt(std::string_view encrypted_text, std::string *plaintext, Error *error) {
  plaintext->clear();
  if (key_ == nullptr) return Refuse(error, Failure::kKey, "no private key loaded");
  std::size_t bad = 0;
  if (!DecodeBase64(encrypted_text, &ciphertext_, &bad)) {
    return Refuse(error, Failure::kDecrypt,
                  "encrypted text is not base64 at character " + std::to_string(bad));
  }
  if (modulus_bytes_ <= 0 || ciphertext_.size() != static_cast<std::size_t>(modulus_bytes_)) {
    return Refuse(error, Failure::kDecrypt,
                  "encrypted text holds " + std::to_string(ciphertext_.size()) +
                      " bytes; this key decrypts exactly " + std::to_string(modulus_bytes_));
  }
  ERR_clear_error();
  const ClearQueueOnExit clear_queue;
  if (!context_) {
    if (own_copy_) {
      copy_.reset(EVP_PKEY_dup(key_));
      if (!copy_) return OutOfMemory(error);
    }
    if (!SetUp(own_copy_ ? copy_.get() : key_, &context_)) {
      copy_.reset();
      return OutOfMemory(error);
    }
  }
  std::string reason;
  Attempt attempt = DecryptWith(context_.get(), plaintext, &reason, error);
  if (attempt == Attempt::kTextRefused) {
    // OpenSSL updates a key's blinding at every private-key operation and renews it every
    // 32; an allocation refused while it does so leaves the blinding wrong, without a word,
    // and each later decryption with the key fails as if its text were bad, until the next
    // renewal. A fresh copy of the key blinds afresh: the text is bad only if it is refused
    // there too. A context that works on a copy of its own keeps the fresh one, so that
    // its next decryptions need no second try.
    KeyPtr fresh_key(EVP_PKEY_dup(key_));
    ContextPtr fresh_context;
    if (!fresh_key || !SetUp(fresh_key.get(), &fresh_context)) return OutOfMemory(error);
    attempt = DecryptWith(fresh_context.get(), plaintext, &reason, error);
    if (own_copy_) {
      context_ = std::move(fresh_context);
      copy_ = std::move(fresh_key);
    }
  }
  if (attempt == Attempt::kTextRefused) {
    return Refuse(error, Failure::kDecrypt,
                  "encrypted text does not decrypt with this key (RSA OAEP SHA-1): " + reason);
  }
  return attempt == Attempt::kDecrypted;
}

}  // namespace tvk::reader::internal
