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
// more. The destructor frees them all, and so does a new key.
//
// Errors: those of ReadToken with the key given (kMalformedToken, kDecrypt, kPlaintext),
// or kKey when no key is loaded. A token's failure says nothing about the next: the object
// keeps no state between tokens but its contexts, which no failure spoils.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"
#include "tvk/reader/token_reader.h"

namespace tvk::reader {

class SharedReader {
 public:
  SharedReader();  // no key yet: every Read that gets as far as decrypting fails with kKey
  ~SharedReader();
  SharedReader(const SharedReader &) = delete;
  SharedReader &operator=(const SharedReader &) = delete;

  // RequestKey::LoadPem and LoadPemFile (request_key.h): on success the new key replaces
  // the held one and the contexts made for that are freed; on failure nothing changes.
  bool LoadPem(std::string_view pem, Error *error);
  bool LoadPemFile(const std::string &path, Error *error);

  // True once a key is held.
  bool loaded() const;

  // Reads `token` near `now` exactly as ReadToken(token, &key, now, reading, error) does
  // with the held key: the same Failure, the same `*reading`, the same `*error`.
  // Pointers not null; each thread passes its own `reading` and `error`.
  Failure Read(std::string_view token, std::int64_t now, Reading *reading, Error *error) const;

 private:
  struct Context;
  struct State;
  Context *TakeContext() const;
  void GiveBack(Context *context) const;
  std::unique_ptr<State> state_;
};

}  // namespace tvk::reader
