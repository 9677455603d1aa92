// A token reader made once from the private request key, or from several while the key is
// rotated, and shared by every thread of a server.
//
// Several keys: apps in the field keep the request key they were built with for months
// after a new one ships, so a server reads the tokens of the old key and the new at once.
// Read tries each key at most once on a token, in an order that follows the traffic: the
// key that read the most of the recent tokens first (ties: the order they were added), so
// a token of the common key costs one decryption, one of the other key one more, and one
// that no key reads one decryption for each key whose ciphertexts are as long as its own.
// With one key held, everything is as for that key alone. With several, a decryption
// context (below) holds its few KB for each key it has tried; a key added beside those
// held frees none, one loaded in their place frees them all.
//
// Thread safety: Read and the const accessors may run on any number of threads at once, on
// one object, with no lock of the caller's; a Read waits for another only while it takes
// a hold on the set of keys in force, or takes or gives back a decryption context (a few
// instructions under a mutex each). The order of the keys is counted in atomics.
//
// Rotating beside the reads: Replace and LoadPem, LoadPemFile may run on one thread while
// others read. The keys are loaded and checked before (a KeySet, key_set.h), so a switch
// cannot fail halfway, and the switch itself is a pointer's publication under the mutex that
// each Read takes for a few instructions as it starts: no Read waits for a key to load. A
// Read finishes with the set it started with, whole; one that starts after the switch has
// returned reads with the new set. The old set, its keys and its contexts are freed once no
// Read holds it (by the last Read to let go, or by the switch itself). The keys that stay
// (known by their id) keep what the order of trying keys learned about them.
// key_id's reference lasts until the next replacement: on a reader that is replaced while
// it reads, call the accessors on the thread that replaces.
//
// Everything else (construction, AddPem, AddPemFile, destruction) must not overlap any
// other call on the object, and two replacements must not overlap each other: add the keys
// before the reading threads start (or build a KeySet and Replace), destroy the object
// after they have stopped.
//
// What it allocates: a Read fills its Reading and Error as ReadToken does, and OpenSSL
// takes its working memory for the decryption. Besides, the object keeps decryption
// contexts, a few KB each, for the set in force: a copy of the key (so that OpenSSL's
// per-key blinding, which it guards with a lock, is not shared between threads) and an
// OpenSSL context set up once for RSA OAEP SHA-1, so that no Read fetches methods or
// digests again. A Read that decrypts takes an idle context, or makes one when none is
// idle, and gives it back when it returns: the object holds as many as the most Reads that
// have decrypted at the same time, never more. The destructor frees them all, and so does
// a new key or set once no Read holds the old one. A token that the key does not decrypt
// (another key's, or random text) costs one decryption, as a valid one does.
//
// Errors: those of ReadToken with the key given (kMalformedToken, kDecrypt, kPlaintext,
// kOutOfMemory), or kKey when no key is loaded. No function of the object throws: a refused
// allocation, the reader's or OpenSSL's, making a context among them, gives
// Failure::kOutOfMemory, and the contexts held stay whole. A token's failure says nothing
// about the next: the object keeps no state between tokens but its contexts, which no
// failure spoils (a context whose decryption ran out of memory inside OpenSSL, which may
// have spoiled its key copy's blinding, makes a fresh copy and context at its next one),
// and the counts that order the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"
#include "tvk/reader/key_limit.h"
#include "tvk/reader/key_set.h"
#include "tvk/reader/request_key.h"
#include "tvk/reader/token_reader.h"

namespace tvk::reader {

namespace internal {
struct DecryptContext;
}

class SharedReader {
 public:
  // No key yet: every Read that gets as far as decrypting fails with kKey. Allocates nothing.
  SharedReader() noexcept;
  ~SharedReader();
  SharedReader(const SharedReader &) = delete;
  SharedReader &operator=(const SharedReader &) = delete;

  // RequestKey::LoadPem and LoadPemFile (request_key.h), kOutOfMemory included, `*file`
  // filled as there: on success the new key replaces every held one, as Replace does with
  // a set of that key alone (and may run beside reads as it does); on failure nothing
  // changes.
  bool LoadPem(std::string_view pem, Error *error) noexcept;
  bool LoadPemFile(const std::string &path, Error *error, KeyFile *file = nullptr) noexcept;

  // Loads a key as LoadPem and LoadPemFile do and holds it beside those held (on an object
  // with none, as LoadPem does). Also fails with Failure::kKey, holding nothing more, when
  // the key is one held already (the same id()) or kMaxKeys are held; on failure nothing
  // changes.
  bool AddPem(std::string_view pem, Error *error) noexcept;
  bool AddPemFile(const std::string &path, Error *error, KeyFile *file = nullptr) noexcept;

  // Puts the keys of `*keys` in place of every held one, at once, and leaves `*keys` with
  // none: the reads that start from here on use them, those in flight finish with the set
  // they started with, which is freed (with its decryption contexts) once none holds it.
  // A key held before and after keeps its place in the order of trying keys. A set with
  // no key leaves the reader with none (every Read that decrypts fails with kKey). May run
  // while other threads Read; allocates nothing and cannot fail.
  void Replace(KeySet *keys) noexcept;

  // True once a key is held.
  bool loaded() const noexcept;

  // How many keys are held, and the RequestKey::id() of each, in the order they were
  // added (index < key_count()).
  std::size_t key_count() const noexcept;
  const std::string &key_id(std::size_t index) const noexcept;

  // The longest token that a held key reads: 44 characters and twice the base64 length of
  // the ciphertexts of the key with the longest modulus (732 for a 2048-bit key); 0 when no
  // key is held.
  std::size_t longest_token_chars() const noexcept;

  // Reads `token` near `now` exactly as ReadToken(token, &key, now, reading, error) does,
  // `key` being the held key that decrypts its text (`reading->key_id` names it): the same
  // Failure, the same `*reading`, the same `*error`. With one key held, that key, whatever
  // the text. With several, when none decrypts the text: Failure::kDecrypt, with a message
  // that says how many keys were tried (or, when none has ciphertexts of the text's
  // length, that none does). When memory runs out (also for a new context),
  // Failure::kOutOfMemory and `*reading` unspecified. Pointers not null; each thread
  // passes its own `reading` and `error`.
  //
  // Except: a token longer than longest_token_chars(), which no held key can read, gets
  // RefuseTooLong's refusal of its length, whatever its characters, before any of them is
  // looked at; so a flood of long junk costs no more than short junk.
  Failure Read(std::string_view token, std::int64_t now, Reading *reading,
               Error *error) const noexcept;

  // Refuses a token of `token_chars` characters, more than longest_token_chars() (a key
  // held), by its length alone, as Read does: Failure::kMalformedToken at position
  // longest_token_chars(), the message giving both lengths ("token of 1048576 characters;
  // the key held reads tokens of at most 732"); `*reading` then holds only the length and
  // the reference instant. For a caller that counted a token's characters without keeping
  // them (a line too long to keep). Failure::kOutOfMemory when the message's allocation
  // is refused. Pointers not null.
  Failure RefuseTooLong(std::uint64_t token_chars, std::int64_t now, Reading *reading,
                        Error *error) const noexcept;

 private:
  friend class KeySet;  // measures its tokens as the reader does
  // A hold on the set in force (null when none is), which the caller lets go with
  // internal::Release.
  internal::HeldSet *Acquire() const noexcept;
  void Switch(internal::HeldSet *incoming) noexcept;
  static std::size_t LongestTokenChars(const internal::HeldSet &set) noexcept;
  static internal::DecryptContext *TakeContext(internal::HeldSet *set);
  static void GiveBack(internal::HeldSet *set, internal::DecryptContext *context) noexcept;
  static bool Decrypt(internal::HeldSet *set, internal::DecryptContext *context,
                      std::string_view text, std::string *plaintext, std::string *key_id,
                      Error *error);
  static Failure RefuseTooLong(const internal::HeldSet *set, std::uint64_t token_chars,
                               std::int64_t now, Reading *reading, Error *error);

  mutable std::mutex set_mutex_;      // guards `set_`, and taking a hold on it
  internal::HeldSet *set_ = nullptr;  // the keys in force (held_set.h); null: none
};

}  // namespace tvk::reader
