#include "tvk/reader/shared_reader.h"

#include "internal/oaep_context.h"
#include "internal/out_of_memory.h"
#include "internal/read_steps.h"

namespace tvk::reader {

// A decryption context, and the link of the idle list while nobody uses it.
struct SharedReader::Context {
  Context(evp_pkey_st *key, int modulus_bytes) : oaep(key, modulus_bytes, /*shared=*/nullptr) {}
  internal::OaepContext oaep;
  Context *next = nullptr;
};

SharedReader::SharedReader() noexcept = default;
SharedReader::~SharedReader() { FreeIdle(); }

void SharedReader::FreeIdle() noexcept {
  while (idle_ != nullptr) {
    Context *next = idle_->next;
    delete idle_;
    idle_ = next;
  }
}

bool SharedReader::LoadPem(std::string_view pem, Error *error) noexcept {
  RequestKey key;
  if (!key.LoadPem(pem, error)) return false;
  FreeIdle();
  key_ = std::move(key);
  return true;
}

bool SharedReader::LoadPemFile(const std::string &path, Error *error) noexcept {
  RequestKey key;
  if (!key.LoadPemFile(path, error)) return false;
  FreeIdle();
  key_ = std::move(key);
  return true;
}

bool SharedReader::loaded() const noexcept { return key_.loaded(); }

// A new context allocates only itself here (its OpenSSL parts come at its first
// decryption); when that is refused the std::bad_alloc reaches Read's guard with the idle
// list untouched.
SharedReader::Context *SharedReader::TakeContext() const {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Context *context = idle_; context != nullptr) {
      idle_ = context->next;
      context->next = nullptr;
      return context;
    }
  }
  return new Context(key_.key_.get(), key_.modulus_bytes_);
}

void SharedReader::GiveBack(Context *context) const noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  context->next = idle_;
  idle_ = context;
}

Failure SharedReader::Read(std::string_view token, std::int64_t now, Reading *reading,
                           Error *error) const noexcept {
  return internal::Guarded(error, Failure::kOutOfMemory, [&] {
    // Taken only when the token gets as far as decrypting, given back on every return, a
    // std::bad_alloc's included.
    struct Lease {
      const SharedReader *reader;
      Context *context = nullptr;
      ~Lease() {
        if (context != nullptr) reader->GiveBack(context);
      }
    } lease{this};
    auto decrypt = [this, &lease](std::string_view text, std::string *plaintext, Error *e) {
      if (!key_.loaded()) return key_.Decrypt(text, plaintext, e);
      if (lease.context == nullptr) lease.context = TakeContext();
      return lease.context->oaep.Decrypt(text, plaintext, e);
    };
    return internal::ReadSteps(token, now, &decrypt, reading, error);
  });
}

}  // namespace tvk::reader
