// The reader's own SHA-256, behind every key id and token identity, against OpenSSL's on
// every length up to a few blocks past the padding's turns, and on a long text.
#include "reader/internal/sha256_id.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "support/seed.h"

namespace tvk::reader::internal {
namespace {

std::string OpenSslId(const std::string &bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr), 1);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "sha256:";
  for (unsigned int i = 0; i < size; ++i) {
    id += kHex[digest[i] >> 4];
    id += kHex[digest[i] & 0x0F];
  }
  return id;
}

TEST(Sha256Id, IsOpenSslsDigestOfEveryLength) {
  EXPECT_EQ(Sha256Id("abc"),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::mt19937_64 rng(testing::TestSeed());
  std::string bytes;
  for (std::size_t n = 0; n <= 300; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Sha256Id(bytes), OpenSslId(bytes));
    bytes += static_cast<char>(rng() & 0xFF);
  }
  bytes.resize(1 << 20, '\xA5');
  EXPECT_EQ(Sha256Id(bytes), OpenSslId(bytes));
}

}  // namespace
}  // namespace tvk::reader::internal
