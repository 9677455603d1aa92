#include "internal/oaep_context.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "internal/describe.h"
#include "tvk/reader/base64.h"

namespace tvk::reader::internal {
namespace {

bool Refuse(Error *error, Failure failure, std::string message) {
  error->failure = failure;
  error->position = 0;
  error->message = std::move(message);
  return false;
}

}  // namespace

void OaepContext::FreeKey::operator()(evp_pkey_st *key) const { EVP_PKEY_free(key); }
void OaepContext::FreeContext::operator()(evp_pkey_ctx_st *context) const {
  EVP_PKEY_CTX_free(context);
}

OaepContext::OaepContext(evp_pkey_st *key, bool own_copy) : key_(key), own_copy_(own_copy) {}
OaepContext::~OaepContext() = default;

bool OaepContext::SetUp(Error *error) {
  ERR_clear_error();
  EVP_PKEY *key = key_;
  if (own_copy_) {
    copy_.reset(EVP_PKEY_dup(key_));
    key = copy_.get();
  }
  context_.reset(key != nullptr ? EVP_PKEY_CTX_new(key, nullptr) : nullptr);
  if (!context_ || EVP_PKEY_decrypt_init(context_.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context_.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(context_.get(), EVP_sha1()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(context_.get(), EVP_sha1()) <= 0) {
    context_.reset();
    copy_.reset();
    return Refuse(error, Failure::kDecrypt,
                  "cannot set up RSA OAEP SHA-1 decryption: " + TakeOpenSslReason());
  }
  return true;
}

bool OaepContext::Decrypt(std::string_view encrypted_text, std::string *plaintext, Error *error) {
  plaintext->clear();
  if (key_ == nullptr) return Refuse(error, Failure::kKey, "no private key loaded");
  std::size_t bad = 0;
  if (!DecodeBase64(encrypted_text, &ciphertext_, &bad)) {
    return Refuse(error, Failure::kDecrypt,
                  "encrypted text is not base64 at character " + std::to_string(bad));
  }
  const int key_bytes = EVP_PKEY_get_size(key_);
  if (key_bytes <= 0 || ciphertext_.size() != static_cast<std::size_t>(key_bytes)) {
    return Refuse(error, Failure::kDecrypt,
                  "encrypted text holds " + std::to_string(ciphertext_.size()) +
                      " bytes; this key decrypts exactly " + std::to_string(key_bytes));
  }
  if (!context_ && !SetUp(error)) return false;
  ERR_clear_error();
  const auto *in = reinterpret_cast<const unsigned char *>(ciphertext_.data());
  std::size_t out_size = 0;
  if (EVP_PKEY_decrypt(context_.get(), nullptr, &out_size, in, ciphertext_.size()) <= 0) {
    return Refuse(error, Failure::kDecrypt, "cannot size the plaintext: " + TakeOpenSslReason());
  }
  plaintext->resize(out_size);
  if (EVP_PKEY_decrypt(context_.get(), reinterpret_cast<unsigned char *>(plaintext->data()),
                       &out_size, in, ciphertext_.size()) <= 0) {
    plaintext->clear();
    return Refuse(
        error, Failure::kDecrypt,
        "encrypted text does not decrypt with this key (RSA OAEP SHA-1): " + TakeOpenSslReason());
  }
  plaintext->resize(out_size);
  return true;
}

}  // namespace tvk::reader::internal
