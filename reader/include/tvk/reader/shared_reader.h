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
// one object, with no lock of the caller's; a Read waits for another only while it takes or
// gives back a decryption context (a few instructions under a mutex). The order of the keys
// is counted in atomics. Everything else (construction, LoadPem, LoadPemFile, AddPem,
// AddPemFile, destruction) must not overlap any other call on the object: load the keys
// before the reading threads start, destroy the object after they have stopped.
//
// What it allocates: a Read fills its Reading and Error as ReadToken does, and OpenSSL
// takes its working memory for the decryption. Besides, the object keeps decryption
// contexts, a few KB each: a copy of the key (so that OpenSSL's per-key blinding, which it
// guards with a lock, is not shared between threads) and an OpenSSL context set up once for
// RSA OAEP SHA-1, so that no Read fetches methods or digests again. A Read that decrypts
// takes an idle context, or makes one when none is idle, and gives it back when it returns:
// the object holds as many as the most Reads that have decrypted at the same time, never
// more. The destructor frees them all, and so does a new key. A token that the key does
// not decrypt (another key's, or random text) costs one decryption, as a valid one does.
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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"
#include "tvk/reader/key_limit.h"
#include "tvk/reader/request_key.h"
#include "tvk/reader/token_reader.h"

namespace tvk::reader {

class SharedReader {
 public:
  // No key yet: every Read that gets as far as decrypting fails with kKey. Allocates nothing.
  SharedReader() noexcept;
  ~SharedReader();
  SharedReader(const SharedReader &) = delete;
  SharedReader &operator=(const SharedReader &) = delete;

  // RequestKey::LoadPem and LoadPemFile (request_key.h), kOutOfMemory included, `*file`
  // filled as there: on success the new key replaces every held one and the contexts made
  // for them are freed; on failure nothing changes.
  bool LoadPem(std::string_view pem, Error *error) noexcept;
  bool LoadPemFile(const std::string &path, Error *error, KeyFile *file = nullptr) noexcept;

  // Loads a key as LoadPem and LoadPemFile do and holds it beside those held (on an object
  // with none, as LoadPem does). Also fails with Failure::kKey, holding nothing more, when
  // the key is one held already (the same id()) or kMaxKeys are held; on failure nothing
  // changes.
  bool AddPem(std::string_view pem, Error *error) noexcept;
  bool AddPemFile(const std::string &path, Error *error, KeyFile *file = nullptr) noexcept;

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
  struct Context;
  Context *TakeContext() const;
  void GiveBack(Context *context) const noexcept;
  void FreeIdle() noexcept;
  // Holds a key that loaded, beside the held ones or in their place; a refusal names the
  // key file at `path` when it is not null.
  bool Keep(RequestKey key, bool in_place_of_all, const std::string *path, Error *error) noexcept;
  bool Hold(RequestKey key, bool in_place_of_all, Error *error);
  bool Decrypt(Context *context, std::string_view text, std::string *plaintext, std::string *key_id,
               Error *error) const;

  RequestKey keys_[kMaxKeys];  // the keys held, keys_[0 .. key_count_)
  std::size_t key_count_ = 0;
  // Tokens each key read lately: the order of trying them (reader/internal/key_order.h).
  mutable std::atomic<std::uint32_t> reads_[kMaxKeys] = {};
  mutable std::mutex mutex_;  // guards `idle_`
  // The contexts that no Read holds: a list, so that giving one back allocates nothing.
  mutable Context *idle_ = nullptr;
};

}  // namespace tvk::reader
