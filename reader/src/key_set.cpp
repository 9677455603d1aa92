#include "tvk/reader/key_set.h"

#include <utility>

#include "reader/internal/held_set.h"
#include "reader/internal/key_file.h"
#include "reader/internal/out_of_memory.h"
#include "reader/internal/refusal.h"
#include "tvk/reader/shared_reader.h"

namespace tvk::reader {
namespace internal {

HeldSet::~HeldSet() {
  while (idle != nullptr) {
    DecryptContext *next = idle->next;
    delete idle;
    idle = next;
  }
}

namespace {

// Only the refusals allocate (their messages); holding the key allocates nothing.
bool Hold(HeldSet *set, RequestKey key, Error *error) {
  for (std::size_t i = 0; i < set->count; ++i) {
    if (set->keys[i].id() == key.id()) {
      return Refuse(error, Failure::kKey, "the same key as one held already (" + key.id() + ")");
    }
  }
  if (set->count == kMaxKeys) {
    return Refuse(error, Failure::kKey,
                  std::to_string(kMaxKeys) + " keys are held already, the most there may be");
  }
  set->reads[set->count].store(0, std::memory_order_relaxed);
  set->keys[set->count++] = std::move(key);
  return true;
}

// A refused allocation throws std::bad_alloc, with `*set` as it was.
bool Keep(HeldSet **set, RequestKey key, const std::string *path, Error *error) {
  if (*set == nullptr) *set = new HeldSet;
  if (Hold(*set, std::move(key), error)) return true;
  // A file is named as RequestKey names one it cannot load.
  return path != nullptr ? NamingKeyFile(*path, error) : false;
}

}  // namespace

bool KeepKey(HeldSet **set, RequestKey key, const std::string *path, Error *error) noexcept {
  return Guarded(error, false, [&] { return Keep(set, std::move(key), path, error); });
}

void Release(HeldSet *set) noexcept {
  // The last hold sees every write made through the others before they let go.
  if (set->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete set;
}

void CarryReads(const HeldSet &from, HeldSet *to) noexcept {
  for (std::size_t i = 0; i < to->count; ++i) {
    for (std::size_t j = 0; j < from.count; ++j) {
      if (from.keys[j].id() == to->keys[i].id()) {
        to->reads[i].store(from.reads[j].load(std::memory_order_relaxed),
                           std::memory_order_relaxed);
        break;
      }
    }
  }
}

}  // namespace internal

KeySet::KeySet() noexcept = default;

KeySet::~KeySet() {
  if (set_ != nullptr) internal::Release(set_);
}

KeySet::KeySet(KeySet &&other) noexcept : set_(std::exchange(other.set_, nullptr)) {}

KeySet &KeySet::operator=(KeySet &&other) noexcept {
  if (this != &other) {
    if (set_ != nullptr) internal::Release(set_);
    set_ = std::exchange(other.set_, nullptr);
  }
  return *this;
}

bool KeySet::AddPem(std::string_view pem, Error *error) noexcept {
  RequestKey key;
  return key.LoadPem(pem, error) && internal::KeepKey(&set_, std::move(key), nullptr, error);
}

bool KeySet::AddPemFile(const std::string &path, Error *error, KeyFile *file) noexcept {
  RequestKey key;
  return key.LoadPemFile(path, error, file) &&
         internal::KeepKey(&set_, std::move(key), &path, error);
}

std::size_t KeySet::key_count() const noexcept { return set_ != nullptr ? set_->count : 0; }

const std::string &KeySet::key_id(std::size_t index) const noexcept {
  return set_->keys[index].id();
}

std::size_t KeySet::longest_token_chars() const noexcept {
  return set_ != nullptr ? SharedReader::LongestTokenChars(*set_) : 0;
}

}  // namespace tvk::reader
