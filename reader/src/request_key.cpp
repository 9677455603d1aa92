#include "tvk/reader/request_key.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fstream>
#include <iterator>
#include <limits>

#include "internal/openssl_errors.h"
#include "internal/out_of_memory.h"
#include "internal/throwing.h"

namespace tvk::reader {
namespace {

using internal::OpenSslErrors;
using internal::TerminalText;

// A PEM that needs a passphrase is refused instead of prompting on the terminal.
int NoPassphrase(char * /*buffer*/, int /*size*/, int /*rwflag*/, void * /*user*/) { return 0; }

bool Refuse(Error *error, Failure failure, std::string message) {
  error->failure = failure;
  error->position = 0;
  error->message = std::move(message);
  return false;
}

bool OutOfMemory(Error *error) {
  internal::SetOutOfMemory(error);
  return false;
}

// Whatever way a call ends, it leaves OpenSSL's queue empty: errors it absorbed on the way to
// success, and those of a failure whose report was cut short by a refused allocation.
struct ClearQueueOnExit {
  ClearQueueOnExit() = default;
  ClearQueueOnExit(const ClearQueueOnExit &) = delete;
  ClearQueueOnExit &operator=(const ClearQueueOnExit &) = delete;
  ~ClearQueueOnExit() { ERR_clear_error(); }
};

struct FreeBio {
  void operator()(BIO *bio) const { BIO_free(bio); }
};
struct FreeContext {
  void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
struct FreeBignum {
  void operator()(BIGNUM *number) const { BN_free(number); }
};

// Learns the bytes of the RSA modulus into `*bytes`. OpenSSL caches the size when it builds
// the key, and leaves the cache empty without a word when the parameters it reads for it
// are refused memory; the modulus itself is there all the same.
bool ReadModulusBytes(const EVP_PKEY *key, int *bytes, Error *error) {
  *bytes = EVP_PKEY_get_size(key);
  if (*bytes > 0) return true;
  BIGNUM *raw = nullptr;
  ERR_clear_error();  // what loading the key absorbed on its way is no answer to this
  const int got = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &raw);
  const std::unique_ptr<BIGNUM, FreeBignum> modulus(raw);
  if (got != 1) {
    const OpenSslErrors errors;
    if (errors.OutOfMemory()) return OutOfMemory(error);
    return Refuse(error, Failure::kKey,
                  std::string("the RSA key has no modulus: ") + errors.Reason());
  }
  // A modulus of zero loads as it always did; such a key decrypts nothing (Decrypt says so).
  *bytes = BN_num_bytes(modulus.get());
  return true;
}

// Decryption of a text of the modulus's length fails on the input only when its number is
// not below the modulus or its padding does not decode; any other failure, or none named,
// comes from memory running out.
bool CiphertextRefused(const OpenSslErrors &errors) {
  return !errors.OutOfMemory() && (errors.Has(ERR_LIB_RSA, RSA_R_OAEP_DECODING_ERROR) ||
                                   errors.Has(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_MODULUS));
}

// How one attempt at decrypting ended.
enum class Attempt {
  kDecrypted,    // `*plaintext` holds the plaintext
  kTextRefused,  // OpenSSL says the text is no ciphertext for the key; `*reason` says how
  kFailed,       // `*error` is filled
};

// Decrypts `ciphertext` (as long as the modulus) with `key`, RSA OAEP SHA-1.
Attempt DecryptOnce(EVP_PKEY *key, std::string_view ciphertext, std::string *plaintext,
                    std::string *reason, Error *error) {
  ERR_clear_error();
  const ClearQueueOnExit clear_queue;
  // Setting up and sizing look at nothing of the input, and need only what every OpenSSL 3
  // has (RSA and SHA-1 in its default provider). Refusing every allocation in turn shows
  // them failing only after memory ran out, often much earlier: an allocation refused while
  // OpenSSL first registered its algorithms leaves some of them missing without a word, and
  // setting up then fails with "unsupported", "internal error", "conflicting names" and the
  // like, with no sign of memory in the queue. So their failure is never the token's.
  const std::unique_ptr<EVP_PKEY_CTX, FreeContext> context(EVP_PKEY_CTX_new(key, nullptr));
  if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha1()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha1()) <= 0) {
    OutOfMemory(error);
    return Attempt::kFailed;
  }
  const auto *in = reinterpret_cast<const unsigned char *>(ciphertext.data());
  std::size_t out_size = 0;
  if (EVP_PKEY_decrypt(context.get(), nullptr, &out_size, in, ciphertext.size()) <= 0) {
    OutOfMemory(error);
    return Attempt::kFailed;
  }
  std::string out(out_size, '\0');
  if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char *>(out.data()), &out_size, in,
                       ciphertext.size()) <= 0) {
    const OpenSslErrors errors;
    if (!CiphertextRefused(errors)) {
      OutOfMemory(error);
      return Attempt::kFailed;
    }
    reason->assign(errors.Reason());
    return Attempt::kTextRefused;
  }
  out.resize(out_size);
  *plaintext = std::move(out);
  return Attempt::kDecrypted;
}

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
  const ClearQueueOnExit clear_queue;
  // A memory BIO over text that is there fails only for lack of memory.
  const std::unique_ptr<BIO, FreeBio> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return OutOfMemory(error);
  std::unique_ptr<evp_pkey_st, Free> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
  if (!key) {
    const OpenSslErrors errors;
    if (errors.OutOfMemory()) return OutOfMemory(error);
    return Refuse(error, Failure::kKey,
                  std::string("no unencrypted PEM private key found: ") + errors.Reason());
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return Refuse(error, Failure::kKey, "the private key is not an RSA key");
  }
  int modulus_bytes = 0;
  if (!ReadModulusBytes(key.get(), &modulus_bytes, error)) return false;
  key_ = std::move(key);
  modulus_bytes_ = modulus_bytes;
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
  if (modulus_bytes_ <= 0 || ciphertext.size() != static_cast<std::size_t>(modulus_bytes_)) {
    return Refuse(error, Failure::kDecrypt,
                  "encrypted text holds " + std::to_string(ciphertext.size()) +
                      " bytes; this key decrypts exactly " + std::to_string(modulus_bytes_));
  }
  std::string reason;
  Attempt attempt = DecryptOnce(key_.get(), ciphertext, plaintext, &reason, error);
  if (attempt == Attempt::kTextRefused) {
    // Every 32 private-key operations OpenSSL renews the key's blinding; an allocation
    // refused while it does so leaves the blinding wrong, without a word, and each later
    // decryption with the key fails as if its text were bad, until the next renewal. A copy
    // of the key blinds afresh: the text is bad only if it is refused there too.
    const std::unique_ptr<evp_pkey_st, Free> fresh(EVP_PKEY_dup(key_.get()));
    ERR_clear_error();
    if (!fresh) return OutOfMemory(error);
    attempt = DecryptOnce(fresh.get(), ciphertext, plaintext, &reason, error);
  }
  if (attempt == Attempt::kTextRefused) {
    return Refuse(error, Failure::kDecrypt,
                  "encrypted text does not decrypt with this key (RSA OAEP SHA-1): " + reason);
  }
  return attempt == Attempt::kDecrypted;
}

}  // namespace tvk::reader
