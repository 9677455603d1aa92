// The private request key and the decryption of the encrypted text: RSA with OAEP padding,
// SHA-1 as both the OAEP digest and the MGF1 digest, through OpenSSL's libcrypto.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"

namespace tvk::reader {
namespace internal {
struct HeldKey;
}

// What loading a key file learnt of the file itself, for the caller to judge: the reader
// writes nothing anywhere of its own.
struct KeyFile {
  unsigned mode = 0;  // the file's permission bits (st_mode & 07777)
  // Whether group or others may read it. A private key should be its owner's alone, but
  // mounted secrets are often 0644, so such a file still loads; the caller may warn.
  bool ReadableByOthers() const noexcept { return (mode & 044) != 0; }
};

class RequestKey {
 public:
  RequestKey() noexcept;
  ~RequestKey();
  RequestKey(RequestKey &&) noexcept;
  RequestKey &operator=(RequestKey &&) noexcept;
  RequestKey(const RequestKey &) = delete;
  RequestKey &operator=(const RequestKey &) = delete;

  // Loads an RSA private key from PEM text ("PRIVATE KEY" or "RSA PRIVATE KEY"): the text
  // holds that one PEM block, and the key has at least 2048 bits (the app refuses a shorter
  // request key when it is configured). Anything else is refused saying what the text holds
  // (more than one block and how many, a public key, a key protected by a passphrase, which
  // nothing prompts for, a certificate, another label, a block cut short or whose body does
  // not parse, no PEM at all, a key of fewer bits, a key other than RSA). Returns true and replaces
  // the held key on success; otherwise returns false, keeps the held key and fills `*error` with
  // Failure::kKey. An allocation refused on the way, the reader's or OpenSSL's (told apart by
  // OpenSSL's error queue), gives Failure::kOutOfMemory instead, never kKey. Never throws. Leaves
  // no error in OpenSSL's error queue. `error` must not be null.
  bool LoadPem(std::string_view pem, Error *error) noexcept;

  // Reads the file at `path` and loads it as LoadPem does; on success fills `*file` (when
  // not null). `path` appears in the message, escaped for a terminal (but not in the
  // out-of-memory one). The file is opened without blocking: anything but a regular file
  // (a directory, a FIFO, a socket, a device) is refused at once, saying what it is; a file
  // that cannot be opened or read is refused with the system's reason ("No such file or
  // directory", "Permission denied", ...); so are an empty file and one above 1 MiB.
  bool LoadPemFile(const std::string &path, Error *error, KeyFile *file = nullptr) noexcept;

  // True once a key is held.
  bool loaded() const noexcept { return held_ != nullptr; }

  // The held key's identity, empty when none is held: "sha256:" and the SHA-256 digest, in
  // lower-case hex, of its public half as X.509 SubjectPublicKeyInfo DER, the text that
  //   openssl pkey -in PRIVATE.pem -pubout -outform DER | sha256sum
  // prints, so that an operator can tell which key file it names; the same for either PEM
  // form of one key.
  const std::string &id() const noexcept;

  // Decodes the base64 `encrypted_text` and decrypts it. The ciphertext must be exactly as
  // long as the key's modulus. On success writes the plaintext bytes to `*plaintext` and
  // returns true; otherwise returns false and fills `*error` with Failure::kDecrypt (kKey
  // when no key is held): the text does not decrypt with this key. A refused allocation,
  // the reader's or OpenSSL's, gives Failure::kOutOfMemory instead, never kDecrypt. Never
  // throws. Leaves no error in OpenSSL's error queue. Pointers not null. May run on several
  // threads at once. A text refused costs one decryption, as a valid one does, except after
  // a decryption with the key ran out of memory, or while another one is under way on
  // another thread: a refused allocation can spoil the key's blinding without a word, so
  // the text is then tried once more on a fresh copy of the key (SharedReader, whose
  // threads have copies of their own, needs no such second try).
  bool Decrypt(std::string_view encrypted_text, std::string *plaintext,
               Error *error) const noexcept;

 private:
  friend class SharedReader;  // makes its decryption contexts from the held key
  // The three above without their guard: a refused allocation throws std::bad_alloc.
  bool Load(std::string_view pem, Error *error);
  bool LoadFile(const std::string &path, Error *error, KeyFile *file);
  bool DecryptText(std::string_view encrypted_text, std::string *plaintext, Error *error) const;

  // The key and what goes with it (reader/internal/held_key.h); null while none is held.
  std::unique_ptr<internal::HeldKey> held_;
};

// The id() that a key in PEM text has, whichever half the text holds: a public key
// ("PUBLIC KEY" or "RSA PUBLIC KEY", alone in the text and of the sizes LoadPem takes) or a
// private one as RequestKey::LoadPem takes it, so
// that both halves of one key give the same id. Writes it to `*id` and returns true; else
// returns false with `*error` filled as LoadPem fills it (Failure::kKey, or kOutOfMemory).
// Never throws. Leaves no error in OpenSSL's error queue. Pointers not null.
bool KeyIdOfPem(std::string_view pem, std::string *id, Error *error) noexcept;

// The same for the file at `path`, read as RequestKey::LoadPemFile reads it, with the same
// refusals.
bool KeyIdOfPemFile(const std::string &path, std::string *id, Error *error) noexcept;

}  // namespace tvk::reader
