#include "tvk/reader/request_key.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <limits>
#include <memory>
#include <new>

#include "reader/internal/held_key.h"
#include "reader/internal/key_file.h"
#include "reader/internal/oaep_context.h"
#include "reader/internal/openssl_errors.h"
#include "reader/internal/openssl_ptr.h"
#include "reader/internal/out_of_memory.h"
#include "reader/internal/pem_text.h"
#include "reader/internal/refusal.h"
#include "reader/internal/sha256_id.h"
#include "reader/internal/throwing.h"

namespace tvk::reader {
namespace {

using internal::ClearQueueOnExit;
using internal::OpenSslErrors;
using internal::OutOfMemory;
using internal::Refuse;

// A PEM that needs a passphrase is refused instead of prompting on the terminal.
int NoPassphrase(char * /*buffer*/, int /*size*/, int /*rwflag*/, void * /*user*/) { return 0; }

// Learns the bits of the RSA modulus into `*bits`. OpenSSL caches the size when it builds
// the key, and leaves the cache empty without a word when the parameters it reads for it
// are refused memory; the modulus itself is there all the same.
bool ReadModulusBits(const EVP_PKEY *key, int *bits, Error *error) {
  *bits = EVP_PKEY_get_bits(key);
  if (*bits > 0) return true;
  BIGNUM *raw = nullptr;
  ERR_clear_error();  // what loading the key absorbed on its way is no answer to this
  const int got = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &raw);
  const internal::BignumPtr modulus(raw);
  if (got != 1) {
    const OpenSslErrors errors;
    const char *reason = errors.Reason();
    if (errors.OutOfMemory() || reason == nullptr) return OutOfMemory(error);
    return Refuse(error, Failure::kKey, std::string("the RSA key has no modulus: ") + reason);
  }
  *bits = BN_num_bits(modulus.get());
  return true;
}

// The bits of an RSA key's modulus, refused below those of a request key.
bool CheckModulus(const EVP_PKEY *key, int *bits, Error *error) {
  return ReadModulusBits(key, bits, error) && internal::CheckKeyBits(*bits, error);
}

// The key's identity: that of its public half's SubjectPublicKeyInfo DER, which
// `openssl pkey -in KEY.pem -pubout -outform DER | sha256sum` prints as well. Encoding a
// key that loaded fails only for lack of memory. The DER is written into a buffer of ours,
// sized by a first call, so that no buffer of OpenSSL's needs freeing.
std::string PublicKeyId(const EVP_PKEY *key) {
  const int size = i2d_PUBKEY(key, nullptr);
  if (size <= 0) throw std::bad_alloc();
  std::string der(static_cast<std::size_t>(size), '\0');
  auto *out = reinterpret_cast<unsigned char *>(der.data());
  if (i2d_PUBKEY(key, &out) != size) throw std::bad_alloc();
  return internal::Sha256Id(der);
}

// A public key alone, in either PEM form: "PUBLIC KEY" (SubjectPublicKeyInfo) or
// "RSA PUBLIC KEY" (PKCS#1).
bool ReadPublicKey(std::string_view pem, internal::KeyPtr *key, Error *error) {
  ERR_clear_error();
  const ClearQueueOnExit clear_queue;
  EVP_PKEY *decoded = nullptr;
  const internal::DecoderContextPtr decoder(OSSL_DECODER_CTX_new_for_pkey(
      &decoded, "PEM", nullptr, nullptr, EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
  if (!decoder) return OutOfMemory(error);
  const auto *data = reinterpret_cast<const unsigned char *>(pem.data());
  std::size_t left = pem.size();
  const int done = OSSL_DECODER_from_data(decoder.get(), &data, &left);
  key->reset(decoded);
  if (done != 1 || !*key) {
    const OpenSslErrors errors;
    const char *reason = errors.Reason();
    if (errors.OutOfMemory() || reason == nullptr) return OutOfMemory(error);
    return Refuse(error, Failure::kKey, std::string("no PEM public key found: ") + reason);
  }
  if (EVP_PKEY_get_base_id(key->get()) != EVP_PKEY_RSA) {
    return Refuse(error, Failure::kKey, "the public key is not an RSA key");
  }
  int bits = 0;
  return CheckModulus(key->get(), &bits, error);
}

// KeyIdOfPem without its guard.
bool KeyId(std::string_view pem, std::string *id, Error *error) {
  internal::PemKey kind = internal::PemKey::kPrivate;
  if (!internal::CheckPemText(pem, "the PEM text", true, &kind, error)) return false;
  if (kind == internal::PemKey::kPrivate) {
    RequestKey key;
    if (!key.LoadPem(pem, error)) return false;
    *id = key.id();
    return true;
  }
  internal::KeyPtr key;
  if (!ReadPublicKey(pem, &key, error)) return false;
  *id = PublicKeyId(key.get());
  return true;
}

}  // namespace

RequestKey::RequestKey() noexcept = default;
RequestKey::~RequestKey() = default;
RequestKey::RequestKey(RequestKey &&) noexcept = default;
RequestKey &RequestKey::operator=(RequestKey &&) noexcept = default;

const std::string &RequestKey::id() const noexcept {
  static const std::string kNone;
  return held_ ? held_->id : kNone;
}

bool RequestKey::LoadPem(std::string_view pem, Error *error) noexcept {
  return internal::Guarded(error, false, [&] { return Load(pem, error); });
}

bool RequestKey::Load(std::string_view pem, Error *error) {
  if (pem.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return Refuse(error, Failure::kKey, "key text is too long");
  }
  internal::PemKey kind = internal::PemKey::kPrivate;
  if (!internal::CheckPemText(pem, "the PEM text", false, &kind, error)) return false;
  ERR_clear_error();
  const ClearQueueOnExit clear_queue;
  // A memory BIO over text that is there fails only for lack of memory.
  const internal::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return OutOfMemory(error);
  internal::KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
  if (!key) {
    const OpenSslErrors errors;
    const char *reason = errors.Reason();
    if (errors.OutOfMemory() || reason == nullptr) return OutOfMemory(error);
    return Refuse(error, Failure::kKey,
                  std::string("the private key's PEM block does not parse: ") + reason);
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return Refuse(error, Failure::kKey, "the private key is not an RSA key");
  }
  int modulus_bits = 0;
  if (!CheckModulus(key.get(), &modulus_bits, error)) return false;
  auto held = std::make_unique<internal::HeldKey>();
  held->id = PublicKeyId(key.get());
  held->key = std::move(key);
  held->modulus_bytes = (modulus_bits + 7) / 8;
  held_ = std::move(held);
  return true;
}

bool RequestKey::LoadPemFile(const std::string &path, Error *error, KeyFile *file) noexcept {
  return internal::Guarded(error, false, [&] { return LoadFile(path, error, file); });
}

bool RequestKey::LoadFile(const std::string &path, Error *error, KeyFile *file) {
  std::string pem;
  unsigned mode = 0;
  if (!internal::ReadKeyFile(path, &pem, &mode, error)) return false;
  // What the file holds is told with its name; the rest of the refusals name it before them.
  internal::PemKey kind = internal::PemKey::kPrivate;
  if (!internal::CheckPemText(pem, internal::KeyFileName(path), false, &kind, error)) {
    return false;
  }
  if (!Load(pem, error)) return internal::NamingKeyFile(path, error);
  if (file != nullptr) file->mode = mode;
  return true;
}

bool RequestKey::Decrypt(std::string_view encrypted_text, std::string *plaintext,
                         Error *error) const noexcept {
  return internal::Guarded(error, false,
                           [&] { return DecryptText(encrypted_text, plaintext, error); });
}

bool RequestKey::DecryptText(std::string_view encrypted_text, std::string *plaintext,
                             Error *error) const {
  std::string out;
  if (!held_) return Refuse(error, Failure::kKey, "no private key loaded");
  internal::OaepContext context(held_->key.get(), held_->modulus_bytes, &held_->use);
  if (!context.Decrypt(encrypted_text, &out, error)) return false;
  *plaintext = std::move(out);
  return true;
}

bool KeyIdOfPem(std::string_view pem, std::string *id, Error *error) noexcept {
  return internal::Guarded(error, false, [&] { return KeyId(pem, id, error); });
}

bool KeyIdOfPemFile(const std::string &path, std::string *id, Error *error) noexcept {
  return internal::Guarded(error, false, [&] {
    std::string pem;
    unsigned mode = 0;
    if (!internal::ReadKeyFile(path, &pem, &mode, error)) return false;
    // What the file holds is told with its name, as LoadFile tells it.
    internal::PemKey kind = internal::PemKey::kPrivate;
    if (!internal::CheckPemText(pem, internal::KeyFileName(path), true, &kind, error)) {
      return false;
    }
    return KeyId(pem, id, error) || internal::NamingKeyFile(path, error);
  });
}

}  // namespace tvk::reader
