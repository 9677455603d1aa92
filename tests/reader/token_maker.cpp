#include "token_maker.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tvk::testing {
namespace {

struct FreeBio {
  void operator()(BIO *bio) const { BIO_free(bio); }
};
struct FreeContext {
  void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};

}  // namespace

// A copy of the fixture that only its owner may read, as a private key file should be: a
// checkout leaves the fixture itself readable by all, and tvk-token warns of that.
std::string DemoPrivateKeyPath() {
  // The copy is made on the first call and kept in a static, so later calls return the same path.
  static const TempFile copy([] {
    std::ifstream fixture(std::string(TVK_DEMO_KEY_DIR) + "/demo_request_key.private.pem",
                          std::ios::binary);
    EXPECT_TRUE(fixture) << "no demo key in " << TVK_DEMO_KEY_DIR;
    return std::string(std::istreambuf_iterator<char>(fixture), std::istreambuf_iterator<char>());
  }());
  return copy.path();
}
std::string DemoPublicKeyPath() {
  return std::string(TVK_DEMO_KEY_DIR) + "/demo_request_key.public.pem";
}

std::string RandomMask(std::mt19937_64 &rng) {
  const std::string_view tmpl = "xxxxxxxxxxxx4xxxyxxxxxxxxxxxxxxx";
  std::string mask;
  for (const char t : tmpl) {
    const auto r = static_cast<unsigned>(rng() >> 33);
    mask.push_back(t == 'x' ? kHexDigits[r % 16] : t == 'y' ? kHexDigits[8 + r % 4] : t);
  }
  return mask;
}

// The cast to unsigned makes negative times wrap modulo 2^64, so -1 gives FFFFFF; 1600000000 is
// 0x5F5E1000 and gives 5E1000.
std::string TimePrefix(std::int64_t seconds) {
  char prefix[8];
  (void)std::snprintf(prefix, sizeof prefix, "%06X",
                      static_cast<unsigned>(static_cast<std::uint64_t>(seconds) & 0xFFFFFF));
  return prefix;
}

std::string FormatPlaintext(const std::string &uid, const std::string &content, float volume,
                            std::int32_t duration, const std::string &appid) {
  const char *format = "uid=%s&content=%s&volume=%f&duration=%d&appid=%s";
  // The first call only measures. The buffer gets one more byte for the terminator, which the last
  // resize drops. Nothing is escaped, so an '&' in the content goes in as it is, while a zero byte
  // would end its string early.
  const int n = std::snprintf(nullptr, 0, format, uid.c_str(), content.c_str(),
                              static_cast<double>(volume), duration, appid.c_str());
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  (void)std::snprintf(out.data(), out.size(), format, uid.c_str(), content.c_str(),
                      static_cast<double>(volume), duration, appid.c_str());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Base64(std::string_view bytes) {
  // The extra byte is for the terminator that EVP_EncodeBlock writes but does not count: 256 bytes
  // need 345, and n comes back as 344.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                reinterpret_cast<const unsigned char *>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Encrypt(std::string_view plaintext, EVP_PKEY *key) {
  std::unique_ptr<EVP_PKEY_CTX, FreeContext> c(EVP_PKEY_CTX_new(key, nullptr));
  EXPECT_TRUE(c && EVP_PKEY_encrypt_init(c.get()) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(c.get(), RSA_PKCS1_OAEP_PADDING) > 0 &&
              EVP_PKEY_CTX_set_rsa_oaep_md(c.get(), EVP_sha1()) > 0 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md(c.get(), EVP_sha1()) > 0);
  std::string out(static_cast<std::size_t>(EVP_PKEY_get_size(key)), '\0');
  // On input n is the room in the buffer, on output the length written. OAEP with SHA-1 takes 42
  // bytes of the block, so a 2048-bit key accepts at most 256 - 42 = 214 bytes of plaintext.
  std::size_t n = out.size();
  const int ok =
      EVP_PKEY_encrypt(c.get(), reinterpret_cast<unsigned char *>(out.data()), &n,
                       reinterpret_cast<const unsigned char *>(plaintext.data()), plaintext.size());
  EXPECT_GT(ok, 0) << "OpenSSL refused to encrypt " << plaintext.size() << " bytes";
  // Clears this thread's OpenSSL error queue, so that a refusal here is not taken for the error of
  // a later call.
  ERR_clear_error();
  out.resize(ok > 0 ? n : 0);
  return Base64(out);
}

KeyPtr LoadPublicKey(const std::string &path) {
  std::unique_ptr<BIO, FreeBio> bio(BIO_new_file(path.c_str(), "r"));
  EXPECT_TRUE(bio) << path;
  KeyPtr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  EXPECT_TRUE(key) << path;
  return key;
}

KeyPtr GenerateRsaKey(unsigned bits) {
  KeyPtr key(EVP_RSA_gen(bits));
  EXPECT_TRUE(key);
  return key;
}

std::string PrivatePem(EVP_PKEY *key) {
  std::unique_ptr<BIO, FreeBio> bio(BIO_new(BIO_s_mem()));
  EXPECT_GT(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), 0);
  char *data = nullptr;
  // The data still belongs to the BIO and has no terminator, so it is copied by length before the
  // BIO is freed on return.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string MakeRequestToken(std::string_view plaintext, std::int64_t seconds, EVP_PKEY *key,
                             std::mt19937_64 &rng) {
  return MakeToken(RandomMask(rng), TimePrefix(seconds) + Encrypt(plaintext, key));
}

EVP_PKEY *KeyPairsTest::demo_public_ = nullptr;
EVP_PKEY *KeyPairsTest::other_ = nullptr;

void KeyPairsTest::SetUpTestSuite() {
  demo_public_ = LoadPublicKey(DemoPublicKeyPath()).release();
  other_ = GenerateRsaKey(2048).release();
}

// The pointers are static and outlive the suite, so they are set to null to keep freed keys from
// being reached through them.
void KeyPairsTest::TearDownTestSuite() {
  EVP_PKEY_free(demo_public_);
  EVP_PKEY_free(other_);
  demo_public_ = nullptr;
  other_ = nullptr;
}

}  // namespace tvk::testing
