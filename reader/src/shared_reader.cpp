#include "tvk/reader/shared_reader.h"

#include <mutex>

#include "internal/oaep_context.h"
#include "internal/read_steps.h"

namespace tvk::reader {

// A decryption context, and the link of the idle list while nobody uses it.
struct SharedReader::Context {
  explicit Context(evp_pkey_st *key) : oaep(key, /*own_copy=*/true) {}
  internal::OaepContext oaep;
  Context *next = nullptr;
};

struct SharedReader::State {
  RequestKey key;
  std::mutex mutex;         // guards `idle`
  Context *idle = nullptr;  // contexts that no Read holds; a list, so giving back allocates nothing

  void FreeIdle() {
    while (idle != nullptr) {
      Context *next = idle->next;
      delete idle;
      idle = next;
    }
  }
  ~State() { FreeIdle(); }
};

SharedReader::SharedReader() : state_(std::make_unique<State>()) {}
SharedReader::~SharedReader() = default;

bool SharedReader::LoadPem(std::string_view pem, Error *error) {
  RequestKey key;
  if (!key.LoadPem(pem, error)) return false;
  state_->FreeIdle();
  state_->key = std::move(key);
  return true;
}

bool SharedReader::LoadPemFile(const std::string &path, Error *error) {
  RequestKey key;
  if (!key.LoadPemFile(path, error)) return false;
  state_->FreeIdle();
  state_->key = std::move(key);
  return true;
}

bool SharedReader::loaded() const { return state_->key.loaded(); }

SharedReader::Context *SharedReader::TakeContext() const {
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (Context *context = state_->idle; context != nullptr) {
      state_->idle = context->next;
      context->next = nullptr;
      return context;
    }
  }
  return new Context(state_->key.key_.get());
}

void SharedReader::GiveBack(Context *context) const {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  context->next = state_->idle;
  state_->idle = context;
}

Failure SharedReader::Read(std::string_view token, std::int64_t now, Reading *reading,
                           Error *error) const {
  // Taken only when the token gets as far as decrypting, given back on every return.
  struct Lease {
    const SharedReader *reader;
    Context *context = nullptr;
    ~Lease() {
      if (context != nullptr) reader->GiveBack(context);
    }
  } lease{this};
  auto decrypt = [this, &lease](std::string_view text, std::string *plaintext, Error *e) {
    if (!state_->key.loaded()) return state_->key.Decrypt(text, plaintext, e);
    if (lease.context == nullptr) lease.context = TakeContext();
    return lease.context->oaep.Decrypt(text, plaintext, e);
  };
  return internal::ReadSteps(token, now, &decrypt, reading, error);
}

}  // namespace tvk::reader
