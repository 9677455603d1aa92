// Test-only maker of request tokens and plaintexts, written from the token format alone
// (forward direction: mask, XOR, hex, scramble; MakeToken of support/token_text.h), so
// that the reader is checked against an independent implementation. Encryption uses
// OpenSSL with RSA OAEP SHA-1, as the host does.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "support/seed.h"
#include "support/temp_file.h"
#include "support/token_text.h"

namespace tvk::testing {

struct FreeKey {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;

// The demo key pair's files.
std::string DemoPrivateKeyPath();
std::string DemoPublicKeyPath();

// A mask that follows the template "xxxxxxxxxxxx4xxxyxxxxxxxxxxxxxxx".
std::string RandomMask(std::mt19937_64 &rng);

// The low 24 bits of `seconds` as six upper-case hex digits.
std::string TimePrefix(std::int64_t seconds);

// "uid=%s&content=%s&volume=%f&duration=%d&appid=%s" with the volume widened to double.
std::string FormatPlaintext(const std::string &uid, const std::string &content, float volume,
                            std::int32_t duration, const std::string &appid);

// Standard base64 with padding and no line breaks (OpenSSL's encoder).
std::string Base64(std::string_view bytes);

// RSA OAEP SHA-1 (MGF1 SHA-1) encryption with `key`, as base64 text. Aborts the test
// binary through a gtest failure when OpenSSL refuses (e.g. plaintext too long).
std::string Encrypt(std::string_view plaintext, EVP_PKEY *key);

KeyPtr LoadPublicKey(const std::string &path);
KeyPtr GenerateRsaKey(unsigned bits);
// The private half as unencrypted PKCS#8 PEM text.
std::string PrivatePem(EVP_PKEY *key);

// A suite's keys: the demo key pair's public half and a second key pair made for the run,
// set up once for the suite.
class KeyPairsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static EVP_PKEY *demo_public_;
  static EVP_PKEY *other_;
};

// A whole token: time prefix of `seconds`, the encrypted `plaintext`, a random mask.
std::string MakeRequestToken(std::string_view plaintext, std::int64_t seconds, EVP_PKEY *key,
                             std::mt19937_64 &rng);

}  // namespace tvk::testing
