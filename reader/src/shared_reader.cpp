#include "tvk/reader/shared_reader.h"

#include <memory>
#include <utility>

#include "reader/internal/held_key.h"
#include "reader/internal/held_set.h"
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

SharedReader::SharedReader() noexcept = default;

SharedReader::~SharedReader() {
  if (set_ != nullptr) internal::Release(set_);
}

bool SharedReader::LoadPem(std::string_view pem, Error *error) noexcept {
  KeySet keys;
  if (!keys.AddPem(pem, error)) return false;
  Replace(&keys);
  return true;
}

bool SharedReader::LoadPemFile(const std::string &path, Error *error, KeyFile *file) noexcept {
  KeySet keys;
  if (!keys.AddPemFile(path, error, file)) return false;
  Replace(&keys);
  return true;
}

// In place: no Read runs meanwhile. A reader with no set yet gets one published as a
// replacement is.
bool SharedReader::AddPem(std::string_view pem, Error *error) noexcept {
  if (set_ == nullptr) return LoadPem(pem, error);
  RequestKey key;
  return key.LoadPem(pem, error) && internal::KeepKey(&set_, std::move(key), nullptr, error);
}

bool SharedReader::AddPemFile(const std::string &path, Error *error, KeyFile *file) noexcept {
  if (set_ == nullptr) return LoadPemFile(path, error, file);
  RequestKey key;
  return key.LoadPemFile(path, error, file) &&
         internal::KeepKey(&set_, std::move(key), &path, error);
}

void SharedReader::Replace(KeySet *keys) noexcept {
  internal::HeldSet *incoming = std::exchange(keys->set_, nullptr);
  if (incoming != nullptr) {
    // Outside the switch: the reads go on meanwhile, and a count they change in the old set
    // after this is one token's worth of order, which the traffic soon restores.
    if (internal::HeldSet *old = Acquire(); old != nullptr) {
      internal::CarryReads(*old, incoming);
      internal::Release(old);
    }
  }
  Switch(incoming);
}

void SharedReader::Switch(internal::HeldSet *incoming) noexcept {
  internal::HeldSet *old = nullptr;
  {
    const std::lock_guard<std::mutex> lock(set_mutex_);
    old = std::exchange(set_, incoming);
  }
  // The reader's own hold; a Read still in flight with it holds it on until it returns.
  if (old != nullptr) internal::Release(old);
}

internal::HeldSet *SharedReader::Acquire() const noexcept {
  const std::lock_guard<std::mutex> lock(set_mutex_);
  // Under the mutex, so no switch can let the set go between finding it and holding it.
  if (set_ != nullptr) set_->holds.fetch_add(1, std::memory_order_relaxed);
  return set_;
}

bool SharedReader::loaded() const noexcept { return key_count() != 0; }

std::size_t SharedReader::key_count() const noexcept {
  const std::lock_guard<std::mutex> lock(set_mutex_);
  return set_ != nullptr ? set_->count : 0;
}

const std::string &SharedReader::key_id(std::size_t index) const noexcept {
  const std::lock_guard<std::mutex> lock(set_mutex_);
  return set_->keys[index].id();
}

std::size_t SharedReader::longest_token_chars() const noexcept {
  internal::HeldSet *set = Acquire();
  if (set == nullptr) return 0;
  const std::size_t longest = LongestTokenChars(*set);
  internal::Release(set);
  return longest;
}

std::size_t SharedReader::LongestTokenChars(const internal::HeldSet &set) noexcept {
  std::size_t longest = 0;
  for (std::size_t i = 0; i < set.count; ++i) {
    const int modulus = set.keys[i].held_->modulus_bytes;
    const std::size_t bytes = modulus > 0 ? static_cast<std::size_t>(modulus) : 0;
    // Base64 of the ciphertext, padded: four characters for every three bytes begun.
    const std::size_t chars = kMinTokenChars + 2 * (4 * ((bytes + 2) / 3));
    if (chars > longest) longest = chars;
  }
  return longest;
}

Failure SharedReader::RefuseTooLong(std::uint64_t token_chars, std::int64_t now, Reading *reading,
                                    Error *error) const noexcept {
  internal::HeldSet *set = Acquire();
  const Failure failure = internal::Guarded(error, Failure::kOutOfMemory, [&] {
    return RefuseTooLong(set, token_chars, now, reading, error);
  });
  if (set != nullptr) internal::Release(set);
  return failure;
}

// The refusal by length alone, with the keys of `set` (null: none).
Failure SharedReader::RefuseTooLong(const internal::HeldSet *set, std::uint64_t token_chars,
                                    std::int64_t now, Reading *reading, Error *error) {
  internal::StartReading({}, now, reading);
  reading->token_chars = static_cast<std::size_t>(token_chars);
  const std::size_t count = set != nullptr ? set->count : 0;
  const std::size_t longest = set != nullptr ? LongestTokenChars(*set) : 0;
  const std::string held = count == 1 ? "the key held reads" : "the " + Keys(count) + " held read";
  internal::Refuse(error, Failure::kMalformedToken, longest,
                   "token of " + std::to_string(token_chars) + " characters; " + held +
                       " tokens of at most " + std::to_string(longest));
  return error->failure;
}

// A new context allocates only itself here (its OpenSSL parts come at its first
// decryption with each key); when that is refused the std::bad_alloc reaches Read's guard
// with the idle list untouched.
internal::DecryptContext *SharedReader::TakeContext(internal::HeldSet *set) {
  {
    const std::lock_guard<std::mutex> lock(set->mutex);
    if (internal::DecryptContext *context = set->idle; context != nullptr) {
      set->idle = context->next;
      context->next = nullptr;
      return context;
    }
  }
  return new internal::DecryptContext;
}

void SharedReader::GiveBack(internal::HeldSet *set, internal::DecryptContext *context) noexcept {
  const std::lock_guard<std::mutex> lock(set->mutex);
  context->next = set->idle;
  set->idle = context;
}

bool SharedReader::Decrypt(internal::HeldSet *set, internal::DecryptContext *context,
                           std::string_view text, std::string *plaintext, std::string *key_id,
                           Error *error) {
  auto read_with = [&](std::size_t k) {
    std::unique_ptr<internal::OaepContext> &oaep = context->oaep[k];
    if (!oaep) {
      const internal::HeldKey &held = *set->keys[k].held_;
      oaep = std::make_unique<internal::OaepContext>(held.key.get(), held.modulus_bytes,
                                                     /*shared=*/nullptr);
    }
    if (!oaep->Decrypt(text, plaintext, error)) return false;
    *key_id = set->keys[k].id();
    return true;
  };
  // One key: its own checks and messages, as ReadToken gives them. So too for a text that
  // is not base64 (which a token whose layout is sound never holds): no key is to blame.
  std::size_t bad = 0;
  if (set->count == 1 || !internal::DecodeBase64(text, nullptr, &bad)) return read_with(0);

  // Several: the text's length picks the keys that may read it, each tried once.
  const std::size_t bytes = internal::DecodedBase64Size(text);
  const internal::KeysTried tried = internal::TryKeys(set->reads, set->count, [&](std::size_t k) {
    const int modulus = set->keys[k].held_->modulus_bytes;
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
  // The set in force as the Read starts, held until it returns, whatever replaces it.
  struct Hold {
    internal::HeldSet *set;
    ~Hold() {
      if (set != nullptr) internal::Release(set);
    }
  } const hold{Acquire()};
  internal::HeldSet *const set = hold.set;
  return internal::Guarded(error, Failure::kOutOfMemory, [&] {
    if (set != nullptr && set->count != 0 && token.size() > LongestTokenChars(*set)) {
      return RefuseTooLong(set, token.size(), now, reading, error);
    }
    // Taken only when the token gets as far as decrypting, given back on every return, a
    // std::bad_alloc's included.
    struct Lease {
      internal::HeldSet *set;
      internal::DecryptContext *context = nullptr;
      ~Lease() {
        if (context != nullptr) GiveBack(set, context);
      }
    } lease{set};
    auto decrypt = [set, &lease](std::string_view text, std::string *plaintext, std::string *key_id,
                                 Error *e) {
      if (set == nullptr || set->count == 0) return RequestKey().Decrypt(text, plaintext, e);
      if (lease.context == nullptr) lease.context = TakeContext(set);
      return Decrypt(set, lease.context, text, plaintext, key_id, e);
    };
    return internal::ReadSteps(token, now, &decrypt, reading, error);
  });
}

}  // namespace tvk::reader
