#include "tvk/reader/request_key.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <limits>

#include "internal/describe.h"
#include "internal/oaep_context.h"
#include "tvk/reader/text_escape.h"

namespace tvk::reader {
namespace {

using internal::TakeOpenSslReason;

// A PEM that needs a passphrase is refused instead of prompting on the terminal.
int NoPassphrase(char * /*buffer*/, int /*size*/, int /*rwflag*/, void * /*user*/) { return 0; }

bool Refuse(Error *error, Failure failure, std::string message) {
  error->failure = failure;
  error->position = 0;
  error->message = std::move(message);
  return false;
}

struct FreeBio {
  void operator()(BIO *bio) const { BIO_free(bio); }
};

}  // namespace

void RequestKey::Free::operator()(evp_pkey_st *key) const { EVP_PKEY_free(key); }

RequestKey::RequestKey() = default;
RequestKey::~RequestKey() = default;
RequestKey::RequestKey(RequestKey &&) noexcept = default;
RequestKey &RequestKey::operator=(RequestKey &&) noexcept = default;

bool RequestKey::LoadPem(std::string_view pem, Error *error) {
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

bool RequestKey::LoadPemFile(const std::string &path, Error *error) {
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
  if (!LoadPem(pem, error)) {
    error->message = "key file \"" + TerminalText(path) + "\": " + error->message;
    return false;
  }
  return true;
}

bool RequestKey::Decrypt(std::string_view encrypted_text, std::string *plaintext,
                         Error *error) const {
  std::string out;
  internal::OaepContext context(key_.get(), /*own_copy=*/false);
  if (!context.Decrypt(encrypted_text, &out, error)) return false;
  *plaintext = std::move(out);
  return true;
}

}  // namespace tvk::reader
