#include "tvk/reader/request_key.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <new>

#include "reader/internal/held_key.h"
#include "reader/internal/oaep_context.h"
#include "reader/internal/openssl_errors.h"
#include "reader/internal/openssl_ptr.h"
#include "reader/internal/out_of_memory.h"
#include "reader/internal/refusal.h"
#include "reader/internal/sha256_id.h"
#include "reader/internal/throwing.h"

namespace tvk::reader {
namespace {

using internal::ClearQueueOnExit;
using internal::OpenSslErrors;
using internal::OutOfMemory;
using internal::Refuse;
using internal::TerminalText;

// A PEM that needs a passphrase is refused instead of prompting on the terminal.
int NoPassphrase(char * /*buffer*/, int /*size*/, int /*rwflag*/, void * /*user*/) { return 0; }

// A descriptor closed on every return.
struct OpenFile {
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  ~OpenFile() { (void)close(fd); }
  int fd;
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
  const internal::BignumPtr modulus(raw);
  if (got != 1) {
    const OpenSslErrors errors;
    const char *reason = errors.Reason();
    if (errors.OutOfMemory() || reason == nullptr) return OutOfMemory(error);
    return Refuse(error, Failure::kKey, std::string("the RSA key has no modulus: ") + reason);
  }
  // A modulus of zero loads as it always did; such a key decrypts nothing (Decrypt says so).
  *bytes = BN_num_bytes(modulus.get());
  return true;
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
                  std::string("no unencrypted PEM private key found: ") + reason);
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return Refuse(error, Failure::kKey, "the private key is not an RSA key");
  }
  int modulus_bytes = 0;
  if (!ReadModulusBytes(key.get(), &modulus_bytes, error)) return false;
  auto held = std::make_unique<internal::HeldKey>();
  held->id = PublicKeyId(key.get());
  held->key = std::move(key);
  held->modulus_bytes = modulus_bytes;
  held_ = std::move(held);
  return true;
}

bool RequestKey::LoadPemFile(const std::string &path, Error *error) noexcept {
  return internal::Guarded(error, false, [&] { return LoadFile(path, error); });
}

// The file is read with the system's calls alone: the C library's buffered files allocate
// when they open, and a refused allocation there would read as a file that cannot be
// opened. The kernel's own lack of memory (ENOMEM) is memory running out too.
bool RequestKey::LoadFile(const std::string &path, Error *error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOMEM) return OutOfMemory(error);
    return Refuse(error, Failure::kKey, "cannot open key file \"" + TerminalText(path) + "\"");
  }
  const OpenFile file{fd};
  // A PEM private key is a few KB; refusing anything much larger keeps a wrong path (a
  // device, a huge file) from being read whole.
  constexpr std::size_t kMaxKeyBytes = 1 << 20;
  std::string pem;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOMEM) return OutOfMemory(error);
      return Refuse(error, Failure::kKey, "cannot read key file \"" + TerminalText(path) + "\"");
    }
    pem.append(chunk, static_cast<std::size_t>(n));
    if (pem.size() > kMaxKeyBytes) {
      return Refuse(error, Failure::kKey,
                    "key file \"" + TerminalText(path) + "\" is larger than 1 MiB");
    }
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
  std::string out;
  if (!held_) return Refuse(error, Failure::kKey, "no private key loaded");
  internal::OaepContext context(held_->key.get(), held_->modulus_bytes, &held_->use);
  if (!context.Decrypt(encrypted_text, &out, error)) return false;
  *plaintext = std::move(out);
  return true;
}

}  // namespace tvk::reader
