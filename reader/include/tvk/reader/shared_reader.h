// A token reader made once from a private key and shared by every thread of a server.
//
// Thread safety: Read and loaded may run on any number of threads at once, on one object,
// with no lock of the caller's; a Read waits for another only while it takes or gives back
// a decryption context (a few instructions under a mutex). Everything else (construction,
// LoadPem, LoadPemFile, destruction) must not overlap any other call on the object: load
// the key before the reading threads start, destroy the object after they have stopped.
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
// have spoiled its key copy's blinding, makes a fresh copy and context at its next one).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"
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

  // RequestKey::LoadPem and LoadPemFile (request_key.h), kOutOfMemory included: on success
  // the new key replaces the held one and the contexts made for that are freed; on failure
  // nothing changes.
  bool LoadPem(std::string_view pem, Error *error) noexcept;
  bool LoadPemFile(const std::string &path, Error *error) noexcept;

  // True once a key is held.
  bool loaded() const noexcept;

  // Reads `token` near `now` exactly as ReadToken(token, &key, now, reading, error) does
  // with the held key: the same Failure, the same `*reading`, the same `*error`; when
  // memory runs out (also for a new context), Failure::kOutOfMemory and `*reading`
  // unspecified. Pointers not null; each thread passes its own `reading` and `error`.
  Failure Read(std::string_view token, std::int64_t now, Reading *reading,
               Error *error) const noexcept;

 private:
  struct Context;
  Context *TakeContext() const;
  void GiveBack(Context *context) const noexcept;
  void FreeIdle() noexcept;

  RequestKey key_;            // the key every context is made from
  mutable std::mutex mutex_;  // guards `idle_`
  // The contexts that no Read holds: a list, so that giving one back allocates nothing.
  mutable Context *idle_ = nullptr;
};

}  // namespace tvk::reader
