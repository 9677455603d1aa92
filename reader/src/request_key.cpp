#include "tvk/reader/request_key.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fstream>
#include <iterator>
#include <limits>

#include "internal/out_of_memory.h"
#include "internal/throwing.h"

namespace tvk::reader {
namespace {

using internal::TerminalText;

// A PEM that needs a passphrase is refused instead of prompting on the terminal.
int NoPassphrase(char * /*buffer*/, int /*size*/, int /*rwflag*/, void * /*user*/) { return 0; }

// The oldest queued OpenSSL reason as text, and an empty queue afterwards.
std::string TakeOpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  const char *reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "unknown reason";
}

bool Refuse(Error *error, Failure failure, std::string message) {
  error->failure = failure;
  error->position = 0;
  error->message = std::move(message);
  return false;
}

struct FreeBio {
  void operator()(BIO *bio) const { BIO_free(bio); }
};
struct FreeContext {
  void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};

}  // namespace

void RequestKey::Free::operator()(evp_pkey_st *key) const { EVP_PKEY_free(key); }

RequestKey::RequestKey() = default;
RequestKey::~RequestKey() = default;
RequestKey::RequestKey(RequestKey &&) noexcept = default;
RequestKey &RequestKey::operator=(RequestKey &&) noexcept = default;

bool RequestKey::LoadPem(std::string_view pem, Error *error) noexcept {
  return internal::Guarded(error, false, [&] { return Load(pem, error); });
}

bool RequestKey::Load(std::string_view pem, Error *error) {
  if (pem.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return Refuse(error, Failure::kKey, "key text is too long");
  }
  ERR_clear_error();
  const std::unique_ptr<BIO, FreeBio> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Refuse(error, Failure::kKey, "cannot hold the key text: " + TakeOpenSslReason());
  std::unique_ptr<evp_pkey_st, Free> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
  if (!key) {
    return Refuse(error, Failure::kKey,
                  "no unencrypted PEM private key found: " + TakeOpenSslReason());
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return Refuse(error, Failure::kKey, "the private key is not an RSA key");
  }
  ERR_clear_error();
  key_ = std::move(key);
  return true;
}

bool RequestKey::LoadPemFile(const std::string &path, Error *error) noexcept {
  return internal::Guarded(error, false, [&] { return LoadFile(path, error); });
}

bool RequestKey::LoadFile(const std::string &path, Error *error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return Refuse(error, Failure::kKey, "cannot open key file \"" + TerminalText(path) + "\"");
  }
  // A PEM private key is a few KB; refusing anything much larger keeps a wrong path (a
  // device, a huge file) from being read whole.
  constexpr std::size_t kMaxKeyBytes = 1 << 20;
  std::string pem;
  char chunk[4096];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    pem.append(chunk, static_cast<std::size_t>(file.gcount()));
    if (pem.size() > kMaxKeyBytes) {
      return Refuse(error, Failure::kKey,
                    "key file \"" + TerminalText(path) + "\" is larger than 1 MiB");
    }
  }
  if (file.bad()) {
    return Refuse(error, Failure::kKey, "cannot read key file \"" + TerminalText(path) + "\"");
  }
  if (!Load(pem, error)) {
    if (error->failure != Failure::kOutOfMemory) {
      error->message = "key file \"" + TerminalText(path) + "\": " + error->message;
    }
    return false;
  }
  return true;
}

bool RequestKey::Decrypt(std::string_view encrypted_text, std::string *plaintext,
                         Error *error) const noexcept {
  return internal::Guarded(error, false,
                           [&] { return DecryptText(encrypted_text, plaintext, error); });
}

bool RequestKey::DecryptText(std::string_view encrypted_text, std::string *plaintext,
                             Error *error) const {
  if (!key_) return Refuse(error, Failure::kKey, "no private key loaded");
  std::string ciphertext;
  std::size_t bad = 0;
  if (!internal::DecodeBase64(encrypted_text, &ciphertext, &bad)) {
    return Refuse(error, Failure::kDecrypt,
                  "encrypted text is not base64 at character " + std::to_string(bad));
  }
  const int key_bytes = EVP_PKEY_get_size(key_.get());
  if (key_bytes <= 0 || ciphertext.size() != static_cast<std::size_t>(key_bytes)) {
    return Refuse(error, Failure::kDecrypt,
                  "encrypted text holds " + std::to_string(ciphertext.size()) +
                      " bytes; this key decrypts exactly " + std::to_string(key_bytes));
  }
  ERR_clear_error();
  const std::unique_ptr<EVP_PKEY_CTX, FreeContext> context(EVP_PKEY_CTX_new(key_.get(), nullptr));
  if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha1()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha1()) <= 0) {
    return Refuse(error, Failure::kDecrypt,
                  "cannot set up RSA OAEP SHA-1 decryption: " + TakeOpenSslReason());
  }
  const auto *in = reinterpret_cast<const unsigned char *>(ciphertext.data());
  std::size_t out_size = 0;
  if (EVP_PKEY_decrypt(context.get(), nullptr, &out_size, in, ciphertext.size()) <= 0) {
    return Refuse(error, Failure::kDecrypt, "cannot size the plaintext: " + TakeOpenSslReason());
  }
  std::string out(out_size, '\0');
  if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char *>(out.data()), &out_size, in,
                       ciphertext.size()) <= 0) {
    return Refuse(
        error, Failure::kDecrypt,
        "encrypted text does not decrypt with this key (RSA OAEP SHA-1): " + TakeOpenSslReason());
  }
  out.resize(out_size);
  *plaintext = std::move(out);
  return true;
}

}  // namespace tvk::reader
