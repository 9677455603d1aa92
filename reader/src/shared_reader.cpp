#include "tvk/reader/shared_reader.h"

#include <memory>

#include "reader/internal/held_key.h"
#include "reader/internal/key_file.h"
#include "reader/internal/key_order.h"
#include "reader/internal/oaep_context.h"
#include "reader/internal/out_of_memory.h"
#include "reader/internal/read_steps.h"
#include "reader/internal/refusal.h"
#include "reader/internal/throwing.h"

namespace tvk::reader {
namespace {

std::string Keys(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " key" : " keys");
}

// Why none of several keys read a text.
std::string NoKeyRead(const internal::KeysTried &tried, std::size_t bytes) {
  if (tried.tried == 0) {
    return "encrypted text holds " + std::to_string(bytes) + " bytes; none of the " +
           Keys(tried.other_length) + " decrypts that many";
  }
  std::string message = "encrypted text does not decrypt with " +
                        std::string(tried.tried == 1 ? "the " : "any of the ") + Keys(tried.tried) +
                        " tried (RSA OAEP SHA-1)";
  if (tried.other_length != 0) {
    message += "; " + Keys(tried.other_length) + " for texts of another length " +
               (tried.other_length == 1 ? "was" : "were") + " not tried";
  }
  return message;
}

}  // namespace

// A decryption context for each key, made at its first try, and the link of the idle list
// while nobody uses it.
struct SharedReader::Context {
  std::unique_ptr<internal::OaepContext> oaep[kMaxKeys];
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
  return key.LoadPem(pem, error) && Keep(std::move(key), true, nullptr, error);
}

bool SharedReader::LoadPemFile(const std::string &path, Error *error, KeyFile *file) noexcept {
  RequestKey key;
  return key.LoadPemFile(path, error, file) && Keep(std::move(key), true, &path, error);
}

bool SharedReader::AddPem(std::string_view pem, Error *error) noexcept {
  RequestKey key;
  return key.LoadPem(pem, error) && Keep(std::move(key), false, nullptr, error);
}

bool SharedReader::AddPemFile(const std::string &path, Error *error, KeyFile *file) noexcept {
  RequestKey key;
  return key.LoadPemFile(path, error, file) && Keep(std::move(key), false, &path, error);
}

bool SharedReader::Keep(RequestKey key, bool in_place_of_all, const std::string *path,
                        Error *error) noexcept {
  return internal::Guarded(error, false, [&] {
    if (Hold(std::move(key), in_place_of_all, error)) return true;
    // A file is named as RequestKey names one it cannot load.
    return path != nullptr ? internal::NamingKeyFile(*path, error) : false;
  });
}

// Only the refusals allocate (their messages); holding the key allocates nothing.
bool SharedReader::Hold(RequestKey key, bool in_place_of_all, Error *error) {
  if (in_place_of_all) {
    FreeIdle();
    for (std::size_t i = 0; i < key_count_; ++i) {
      keys_[i] = RequestKey();
      reads_[i].store(0, std::memory_order_relaxed);
    }
    key_count_ = 0;
  }
  for (std::size_t i = 0; i < key_count_; ++i) {
    if (keys_[i].id() == key.id()) {
      return internal::Refuse(error, Failure::kKey,
                              "the same key as one held already (" + key.id() + ")");
    }
  }
  if (key_count_ == kMaxKeys) {
    return internal::Refuse(
        error, Failure::kKey,
        std::to_string(kMaxKeys) + " keys are held already, the most there may be");
  }
  reads_[key_count_].store(0, std::memory_order_relaxed);
  keys_[key_count_++] = std::move(key);
  return true;
}

bool SharedReader::loaded() const noexcept { return key_count_ != 0; }

std::size_t SharedReader::key_count() const noexcept { return key_count_; }

const std::string &SharedReader::key_id(std::size_t index) const noexcept {
  return keys_[index].id();
}

std::size_t SharedReader::longest_token_chars() const noexcept {
  std::size_t longest = 0;
  for (std::size_t i = 0; i < key_count_; ++i) {
    const int modulus = keys_[i].held_->modulus_bytes;
    const std::size_t bytes = modulus > 0 ? static_cast<std::size_t>(modulus) : 0;
    // Base64 of the ciphertext, padded: four characters for every three bytes begun.
    const std::size_t chars = kMinTokenChars + 2 * (4 * ((bytes + 2) / 3));
    if (chars > longest) longest = chars;
  }
  return longest;
}

Failure SharedReader::RefuseTooLong(std::uint64_t token_chars, std::int64_t now, Reading *reading,
                                    Error *error) const noexcept {
  return internal::Guarded(error, Failure::kOutOfMemory, [&] {
    internal::StartReading({}, now, reading);
    reading->token_chars = static_cast<std::size_t>(token_chars);
    const std::size_t longest = longest_token_chars();
    const std::string held =
        key_count_ == 1 ? "the key held reads" : "the " + Keys(key_count_) + " held read";
    internal::Refuse(error, Failure::kMalformedToken, longest,
                     "token of " + std::to_string(token_chars) + " characters; " + held +
                         " tokens of at most " + std::to_string(longest));
    return error->failure;
  });
}

// A new context allocates only itself here (its OpenSSL parts come at its first
// decryption with each key); when that is refused the std::bad_alloc reaches Read's guard
// with the idle list untouched.
SharedReader::Context *SharedReader::TakeContext() const {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Context *context = idle_; context != nullptr) {
      idle_ = context->next;
      context->next = nullptr;
      return context;
    }
  }
  return new Context;
}

void SharedReader::GiveBack(Context *context) const noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  context->next = idle_;
  idle_ = context;
}

bool SharedReader::Decrypt(Context *context, std::string_view text, std::string *plaintext,
                           std::string *key_id, Error *error) const {
  auto read_with = [&](std::size_t k) {
    std::unique_ptr<internal::OaepContext> &oaep = context->oaep[k];
    if (!oaep) {
      const internal::HeldKey &held = *keys_[k].held_;
      oaep = std::make_unique<internal::OaepContext>(held.key.get(), held.modulus_bytes,
                                                     /*shared=*/nullptr);
    }
    if (!oaep->Decrypt(text, plaintext, error)) return false;
    *key_id = keys_[k].id();
    return true;
  };
  // One key: its own checks and messages, as ReadToken gives them. So too for a text that
  // is not base64 (which a token whose layout is sound never holds): no key is to blame.
  std::size_t bad = 0;
  if (key_count_ == 1 || !internal::DecodeBase64(text, nullptr, &bad)) return read_with(0);

  // Several: the text's length picks the keys that may read it, each tried once.
  const std::size_t bytes = internal::DecodedBase64Size(text);
  const internal::KeysTried tried = internal::TryKeys(reads_, key_count_, [&](std::size_t k) {
    const int modulus = keys_[k].held_->modulus_bytes;
    if (modulus <= 0 || static_cast<std::size_t>(modulus) != bytes) {
      return internal::KeyTry::kOtherLength;
    }
    if (read_with(k)) return internal::KeyTry::kRead;
    return error->failure == Failure::kDecrypt ? internal::KeyTry::kRefused
                                               : internal::KeyTry::kFailed;
  });
  if (tried.read) return true;
  if (tried.failed) return false;
  return internal::Refuse(error, Failure::kDecrypt, NoKeyRead(tried, bytes));
}

Failure SharedReader::Read(std::string_view token, std::int64_t now, Reading *reading,
                           Error *error) const noexcept {
  return internal::Guarded(error, Failure::kOutOfMemory, [&] {
    if (key_count_ != 0 && token.size() > longest_token_chars()) {
      return RefuseTooLong(token.size(), now, reading, error);
    }
    // Taken only when the token gets as far as decrypting, given back on every return, a
    // std::bad_alloc's included.
    struct Lease {
      const SharedReader *reader;
      Context *context = nullptr;
      ~Lease() {
        if (context != nullptr) reader->GiveBack(context);
      }
    } lease{this};
    auto decrypt = [this, &lease](std::string_view text, std::string *plaintext,
                                  std::string *key_id, Error *e) {
      if (key_count_ == 0) return RequestKey().Decrypt(text, plaintext, e);
      if (lease.context == nullptr) lease.context = TakeContext();
      return Decrypt(lease.context, text, plaintext, key_id, e);
    };
    return internal::ReadSteps(token, now, &decrypt, reading, error);
  });
}

}  // namespace tvk::reader
