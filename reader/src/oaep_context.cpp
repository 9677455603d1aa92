#include "reader/internal/oaep_context.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "reader/internal/openssl_errors.h"
#include "reader/internal/refusal.h"
#include "reader/internal/throwing.h"

namespace tvk::reader::internal {
namespace {

// Decryption of a text of the modulus's length fails on the input only when its number is
// not below the modulus or its padding does not decode; any other failure, or none named,
// comes from memory running out.
bool CiphertextRefused(const OpenSslErrors &errors) {
  return !errors.OutOfMemory() && (errors.Has(ERR_LIB_RSA, RSA_R_OAEP_DECODING_ERROR) ||
                                   errors.Has(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_MODULUS));
}

// Refuses a text of `bytes` bytes for a key whose ciphertexts hold `modulus_bytes`, another
// number. Throws std::bad_alloc when the message cannot be made.
bool RefuseTextSize(std::size_t bytes, int modulus_bytes, Error *error) {
  return Refuse(error, Failure::kDecrypt,
                "encrypted text holds " + std::to_string(bytes) +
                    " bytes; this key decrypts exactly " + std::to_string(modulus_bytes));
}

}  // namespace

// How one attempt at decrypting ended.
enum class OaepContext::Attempt {
  kDecrypted,    // `*plaintext` holds the plaintext
  kTextRefused,  // OpenSSL says the text is no ciphertext for the key; `*reason` says how
  kFailed,       // `*error` is filled
};

OaepContext::OaepContext(EVP_PKEY *key, int modulus_bytes, SharedKeyUse *shared) noexcept
    : key_(key), modulus_bytes_(modulus_bytes), shared_(shared) {}
OaepContext::~OaepContext() = default;

// Setting up looks at nothing of the input and needs only what every OpenSSL 3 has (RSA
// and SHA-1 in its default provider). Refusing every allocation in turn shows it failing
// only after memory ran out, often much earlier: an allocation refused while OpenSSL first
// registered its algorithms leaves some of them missing without a word, and setting up
// then fails with "unsupported", "internal error", "conflicting names" and the like, with
// no sign of memory in the queue. So its failure is never the token's.
bool OaepContext::SetUp(EVP_PKEY *key, KeyContextPtr *context) {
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

// The key's own decryption, and the second one on a fresh copy where the key's blinding
// may have been spoiled (oaep_context.h): after a decryption with it ran out of memory, or
// when another one overlapped this one. The count of those under way is read before the
// mark, which a failed decryption sets before it leaves the count.
OaepContext::Attempt OaepContext::DecryptShared(std::string *plaintext, std::string *reason,
                                                Error *error) {
  struct Under {
    std::atomic<unsigned> &count;
    unsigned others = count.fetch_add(1);
    ~Under() { count.fetch_sub(1); }
  } under{shared_->decrypting};
  Attempt attempt = DecryptWith(context_.get(), plaintext, reason, error);
  if (attempt == Attempt::kFailed) shared_->suspect.store(true);
  if (attempt != Attempt::kTextRefused) return attempt;
  const bool overlapped = under.others != 0 || shared_->decrypting.load() != 1;
  if (!overlapped && !shared_->suspect.load()) return attempt;
  KeyPtr fresh_key(EVP_PKEY_dup(key_));
  KeyContextPtr fresh_context;
  if (!fresh_key || !SetUp(fresh_key.get(), &fresh_context)) {
    OutOfMemory(error);
    return Attempt::kFailed;
  }
  return DecryptWith(fresh_context.get(), plaintext, reason, error);
}

bool OaepContext::Decrypt(std::string_view encrypted_text, std::string *plaintext, Error *error) {
  plaintext->clear();
  if (key_ == nullptr) return Refuse(error, Failure::kKey, "no private key loaded");
  std::size_t bad = 0;
  if (!DecodeBase64(encrypted_text, nullptr, &bad)) {
    return Refuse(error, Failure::kDecrypt,
                  "encrypted text is not base64 at character " + std::to_string(bad));
  }
  // Only a text of the modulus's length is decoded, so that the buffer kept for the next
  // call never grows past the modulus whatever the token.
  const std::size_t bytes = DecodedBase64Size(encrypted_text);
  if (modulus_bytes_ <= 0 || bytes != static_cast<std::size_t>(modulus_bytes_)) {
    return RefuseTextSize(bytes, modulus_bytes_, error);
  }
  (void)DecodeBase64(encrypted_text, &ciphertext_, &bad);
  ERR_clear_error();
  const ClearQueueOnExit clear_queue;
  if (!context_) {
    if (shared_ == nullptr) {
      copy_.reset(EVP_PKEY_dup(key_));
      if (!copy_) return OutOfMemory(error);
    }
    if (!SetUp(shared_ == nullptr ? copy_.get() : key_, &context_)) {
      copy_.reset();
      return OutOfMemory(error);
    }
  }
  std::string reason;
  Attempt attempt = Attempt::kFailed;
  if (shared_ != nullptr) {
    attempt = DecryptShared(plaintext, &reason, error);
  } else {
    attempt = DecryptWith(context_.get(), plaintext, &reason, error);
    if (attempt == Attempt::kFailed) {
      // The copy's blinding may be spoiled (oaep_context.h): the next decryption makes a
      // fresh one.
      context_.reset();
      copy_.reset();
    }
  }
  if (attempt == Attempt::kTextRefused) {
    return Refuse(error, Failure::kDecrypt,
                  "encrypted text does not decrypt with this key (RSA OAEP SHA-1): " + reason);
  }
  return attempt == Attempt::kDecrypted;
}

}  // namespace tvk::reader::internal
