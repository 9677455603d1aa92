#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/dependency.h"
#include "support/process.h"
#include "token_maker.h"
#include "tvk/reader/request_key.h"

namespace tvk::reader {
namespace {

using testing::KeyPtr;

// Gives an empty string for a file that does not open, so a caller notices only through what it
// does with the text.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text held by a memory BIO.
std::string MemText(BIO *bio) {
  char *data = nullptr;
  // `data` points into the BIO's own buffer, which has no terminating null, so the text is copied
  // by its length while the BIO is still alive.
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

class RequestKeyTest : public testing::KeyPairsTest {
 protected:
  // EXPECT, since an ASSERT cannot return from a function that gives a value; after a failed load
  // the test goes on with the key as it is and fails further down.
  static RequestKey Demo() {
    RequestKey key;
    Error error;
    EXPECT_TRUE(key.LoadPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
    return key;
  }
};

// OpenSSL's encryption with the demo public key, read back with the private key, at the
// shortest and the longest plaintext that a 2048-bit OAEP SHA-1 block holds.
TEST_F(RequestKeyTest, DecryptsWhatTheDemoPublicKeyEncrypts) {
  const RequestKey key = Demo();
  // 214 is the most that fits: 256 bytes of block less two SHA-1 digests of 20 bytes and 2 bytes
  // more.
  for (const std::size_t n : {0, 1, 100, 214}) {
    std::string plaintext(n, '\0');
    // The pattern reaches bytes above 0x7F (i = 4 gives 149) and a null inside the text (i = 83
    // gives 3072, a multiple of 256), so the two longer texts would show a plaintext cut at a
    // null.
    for (std::size_t i = 0; i < n; ++i) plaintext[i] = static_cast<char>(i * 37 + 1);
    std::string out;
    Error error;
    ASSERT_TRUE(key.Decrypt(testing::Encrypt(plaintext, demo_public_), &out, &error))
        << n << ": " << error.message;
    EXPECT_EQ(out, plaintext);
    EXPECT_EQ(ERR_peek_error(), 0u);
  }
}

TEST_F(RequestKeyTest, RefusesTextItCannotDecrypt) {
  const RequestKey key = Demo();
  std::string tampered = testing::Encrypt("uid=a&content=b", demo_public_);
  // Another base64 letter in the same place keeps the text decodable and 256 bytes long, so the
  // refusal has to come from the decryption.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  struct Case {
    const char *name;
    std::string text;
    const char *says;
  };
  // A 2048-bit key takes exactly 256 bytes, hence the lengths just below and just above. The first
  // two cases have the right length and fail only in the RSA step.
  const Case cases[] = {
      {"wrong key", testing::Encrypt("uid=a&content=b", other_), "does not decrypt"},
      {"tampered", tampered, "does not decrypt"},
      {"short", testing::Base64(std::string(255, 'x')), "holds 255 bytes"},
      {"long", testing::Base64(std::string(257, 'x')), "holds 257 bytes"},
      {"empty", "", "holds 0 bytes"},
      {"not base64", "QU*D", "not base64"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A refused text must leave the caller's output as it was, which a value set beforehand makes
    // visible.
    std::string out = "untouched";
    Error error;
    ASSERT_FALSE(key.Decrypt(c.text, &out, &error));
    EXPECT_EQ(error.failure, Failure::kDecrypt);
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
    EXPECT_EQ(error.message.find('\n'), std::string::npos);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(ERR_peek_error(), 0u);
  }
}

// Loading alone would not show that the private numbers were read rightly, so each form also has
// to decrypt a text.
TEST_F(RequestKeyTest, LoadsBothPemForms) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  ASSERT_GT(PEM_write_bio_PrivateKey_traditional(bio.get(), other_, nullptr, nullptr, 0, nullptr,
                                                 nullptr),
            0);
  const std::string pkcs1 = MemText(bio.get());
  // Were this the PKCS#8 form, the loop below would load the same form twice and show nothing
  // about PKCS#1.
  ASSERT_NE(pkcs1.find("BEGIN RSA PRIVATE KEY"), std::string::npos);
  for (const std::string &pem : {pkcs1, testing::PrivatePem(other_)}) {
    RequestKey key;
    Error error;
    ASSERT_TRUE(key.LoadPem(pem, &error)) << error.message;
    std::string out;
    ASSERT_TRUE(key.Decrypt(testing::Encrypt("x", other_), &out, &error)) << error.message;
    EXPECT_EQ(out, "x");
  }
}

TEST_F(RequestKeyTest, RefusesKeysItCannotLoad) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  ASSERT_GT(PEM_write_bio_PrivateKey(bio.get(), other_, EVP_aes_128_cbc(), nullptr, 0, nullptr,
                                     const_cast<char *>("secret")),
            0);
  const std::string encrypted = MemText(bio.get());
  KeyPtr ec(EVP_EC_gen("P-256"));
  ASSERT_TRUE(ec);

  const testing::TempFile empty("");
  const testing::TempFile garbage("not a key\n\x1b[31m");
  const testing::TempFile public_half(ReadFile(testing::DemoPublicKeyPath()));
  const testing::TempFile with_passphrase(encrypted);
  const testing::TempFile ec_key(testing::PrivatePem(ec.get()));
  struct Case {
    std::string path;
    const char *says;
  };
  const Case cases[] = {
      {"/nonexistent/key.pem",
       "cannot open key file \"/nonexistent/key.pem\": No such file or directory"},
      {::testing::TempDir(), "\" is a directory, not a regular file"},
      {empty.path(), "\" is empty"},
      {garbage.path(), "\" is not PEM text but binary data"},
      {public_half.path(), "\" holds a public key; give the private key"},
      {with_passphrase.path(), "\" holds an encrypted private key"},
      {ec_key.path(), "not an RSA key"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    RequestKey key;
    Error error;
    ASSERT_FALSE(key.LoadPemFile(c.path, &error));
    EXPECT_FALSE(key.loaded());
    EXPECT_EQ(error.failure, Failure::kKey);
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
    EXPECT_EQ(error.message.find('\n'), std::string::npos);
    EXPECT_EQ(ERR_peek_error(), 0u);
  }
}

// PEM text given as text is named as "the PEM text" in what it is refused for, and key ids
// take the same texts as keys do: one block, of a request key's size.
TEST_F(RequestKeyTest, RefusesTextThatIsNotOneRequestKey) {
  const KeyPtr small(testing::GenerateRsaKey(1024));
  const std::string too_small =
      "the RSA key has 1024 bits, fewer than the 2048 of a request key: the app refuses a "
      "shorter key when it is configured, so no token is ever encrypted to it";
  const std::string two = testing::PrivatePem(other_) + ReadFile(testing::DemoPrivateKeyPath());
  struct Case {
    const char *what;
    std::string pem;
    std::string says;         // LoadPem's message
    std::string key_id_says;  // KeyIdOfPem's: "" when it is the same
  };
  const Case cases[] = {
      {"two blocks", two, "the PEM text holds 2 PEM blocks; it must hold one key alone", ""},
      {"a 1024-bit key", testing::PrivatePem(small.get()), too_small, ""},
      {"no PEM", "uid=a&content=b", "the PEM text is not PEM: it holds no \"-----BEGIN\" line", ""},
      {"a block cut short", "-----BEGIN PRIVATE KEY-----\nMIIE",
       "the PEM text holds a PEM block \"PRIVATE KEY\" with no \"-----END PRIVATE KEY-----\" "
       "line: it is cut short",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RequestKey key;
    Error error;
    ASSERT_FALSE(key.LoadPem(c.pem, &error));
    EXPECT_FALSE(key.loaded());
    EXPECT_EQ(error.failure, Failure::kKey);
    EXPECT_EQ(error.message, c.says);
    std::string id = "untouched";
    error = {};
    ASSERT_FALSE(KeyIdOfPem(c.pem, &id, &error));
    EXPECT_EQ(error.message, c.key_id_says.empty() ? c.says : c.key_id_says);
    EXPECT_EQ(id, "untouched");
    EXPECT_EQ(ERR_peek_error(), 0u);
  }
  // A public key is taken by KeyIdOfPem at a request key's size, not below it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  ASSERT_GT(PEM_write_bio_PUBKEY(bio.get(), small.get()), 0);
  std::string id;
  Error error;
  EXPECT_FALSE(KeyIdOfPem(MemText(bio.get()), &id, &error));
  EXPECT_EQ(error.message, too_small);
  RequestKey key;
  ASSERT_TRUE(key.LoadPem(testing::PrivatePem(other_), &error)) << error.message;
}

// A file that group or others may read loads all the same; the caller learns its mode.
TEST_F(RequestKeyTest, TellsTheKeyFilesMode) {
  const testing::TempFile file(testing::PrivatePem(other_));
  // Octal modes: the owner alone for 0600 and 0400, the group too for 0640, others too for 0604.
  for (const unsigned mode : {0600u, 0640u, 0604u, 0400u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(file.path().c_str(), mode), 0);
    RequestKey key;
    KeyFile seen;
    Error error;
    ASSERT_TRUE(key.LoadPemFile(file.path(), &error, &seen)) << error.message;
    EXPECT_EQ(seen.mode, mode);
    // 044 is the read bit of the group and that of others: 0640 leaves 040 and 0604 leaves 004,
    // while 0600 and 0400 leave 0.
    EXPECT_EQ(seen.ReadableByOthers(), (mode & 044) != 0);
  }
}

// Whether `program` is an executable file in a folder of PATH.
bool OnPath(const std::string &program) {
  // With PATH unset the list of folders is empty and the answer is false.
  const char *path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The key's id is what an operator gets from the key file with the usual tools,
//   openssl pkey -in PRIVATE.pem -pubout -outform DER | sha256sum
// for the demo key file and for both PEM forms of another key, which name it alike.
TEST_F(RequestKeyTest, IdIsWhatOpensslAndSha256sumPrint) {
  // The two programs are the independent reckoning of the id; without them there is nothing to
  // compare it with.
  TVK_REQUIRE_DEPENDENCY(OnPath("openssl") && OnPath("sha256sum"),
                         "the openssl and sha256sum commands (Debian openssl, coreutils)");
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  ASSERT_GT(PEM_write_bio_PrivateKey_traditional(bio.get(), other_, nullptr, nullptr, 0, nullptr,
                                                 nullptr),
            0);
  const testing::TempFile pkcs1(MemText(bio.get()));
  const testing::TempFile pkcs8(testing::PrivatePem(other_));
  std::string other_id;
  for (const std::string &path : {testing::DemoPrivateKeyPath(), pkcs1.path(), pkcs8.path()}) {
    SCOPED_TRACE(path);
    RequestKey key;
    Error error;
    ASSERT_TRUE(key.LoadPemFile(path, &error)) << error.message;
    // The DER output is binary; it is collected in this file, whose bytes are then the input of
    // sha256sum.
    const testing::TempFile der("");
    const testing::ProcessResult pkey = testing::RunProcess(
        {"openssl", "pkey", "-in", path, "-pubout", "-outform", "DER"}, {}, der.path());
    ASSERT_EQ(pkey.status, 0) << pkey.err;
    const testing::ProcessResult sum = testing::RunProcess({"sha256sum"}, der.Read());
    ASSERT_EQ(sum.status, 0) << sum.err;
    // A digest of 32 bytes is 64 hex digits; the length is checked before the first 64 characters
    // are taken for one.
    ASSERT_EQ(sum.out.size(), 64 + 4u) << sum.out;  // "HEX  -\n"
    EXPECT_EQ(key.id(), "sha256:" + sum.out.substr(0, 64));
    // The first file of the other key sets other_id and the second must match it; the demo key is
    // a different one and stays out.
    if (path != testing::DemoPrivateKeyPath()) {
      if (other_id.empty()) other_id = key.id();
      EXPECT_EQ(key.id(), other_id);
    }
    // The public half, in both PEM forms openssl writes, names the key alike.
    const testing::TempFile spki("");
    const testing::TempFile pkcs1_public("");
    ASSERT_EQ(testing::RunProcess({"openssl", "pkey", "-in", path, "-pubout", "-out", spki.path()})
                  .status,
              0);
    ASSERT_EQ(testing::RunProcess(
                  {"openssl", "rsa", "-in", path, "-RSAPublicKey_out", "-out", pkcs1_public.path()})
                  .status,
              0);
    // Makes sure that the second public file really is PKCS#1, not the form of spki again.
    ASSERT_NE(pkcs1_public.Read().find("BEGIN RSA PUBLIC KEY"), std::string::npos);
    // The private file is read this way too, so the id depends on the public half alone, whichever
    // file holds it.
    for (const std::string &half : {path, spki.path(), pkcs1_public.path()}) {
      std::string id;
      ASSERT_TRUE(KeyIdOfPemFile(half, &id, &error)) << error.message;
      EXPECT_EQ(id, key.id()) << half;
      EXPECT_EQ(ERR_peek_error(), 0u);
    }
  }
  EXPECT_EQ(RequestKey().id(), "");
}

// The text is a sound one, so the missing key is the only reason to refuse, and the failure is
// kKey, not kDecrypt.
TEST_F(RequestKeyTest, WithoutAKeyNothingDecrypts) {
  const RequestKey key;
  std::string out;
  Error error;
  EXPECT_FALSE(key.Decrypt(testing::Encrypt("x", demo_public_), &out, &error));
  EXPECT_EQ(error.failure, Failure::kKey);
}

}  // namespace
}  // namespace tvk::reader
