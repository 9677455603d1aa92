// Tokens made by the real library in a JVM (the bridge's TokenPrinter) read back field
// for field with the private half of the build's request key (the demo key's unless the
// build has a key of its own: tests/bridge).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "token_maker.h"
#include "tvk/reader/token_reader.h"

namespace tvk::reader {
namespace {

// Runs the printer and returns its standard output; a failure to run fails the test.
std::string PrintTokens(const std::vector<std::string> &printer_args) {
  std::vector<std::string> args = {
      TVK_JAVA, "-Xcheck:jni",        std::string("-Djava.library.path=") + TVK_NATIVE_LIBRARY_DIR,
      "-cp",    TVK_BRIDGE_CLASSPATH, "net.tonvik.test.TokenPrinter"};
  args.insert(args.end(), printer_args.begin(), printer_args.end());
  const testing::ProcessResult run = testing::RunProcess(args);
  EXPECT_EQ(run.status, 0) << "TokenPrinter failed: " << run.err;
  return run.out;
}

// The base64 length of a ciphertext of the key in `path`: 4 characters for every 3
// bytes of its modulus, begun ones included.
std::size_t EncryptedTextChars(const char *path) {
  std::FILE *file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  EVP_PKEY *key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  (void)std::fclose(file);
  if (key == nullptr) return 0;
  const auto bytes = static_cast<std::size_t>(EVP_PKEY_get_size(key));
  EVP_PKEY_free(key);
  return 4 * ((bytes + 2) / 3);
}

TEST(ReaderJvm, TokensFromTheLibraryReadBack) {
  const std::size_t encrypted_chars = EncryptedTextChars(TVK_TEST_PRIVATE_KEY);
  ASSERT_NE(encrypted_chars, 0u) << "cannot read " << TVK_TEST_PRIVATE_KEY;
  RequestKey key;
  Error error;
  ASSERT_TRUE(key.LoadPemFile(TVK_TEST_PRIVATE_KEY, &error)) << error.message;
  struct Case {
    std::string uid;
    std::string content;
    std::string volume;  // as Java's Float.parseFloat reads it
    std::string duration;
    std::string appid;
  };
  const Case cases[] = {
      {"demo-user", "movie/1234", "0.7", "90", "net.tonvik.demo"},
      {"u", "&appid=x", "1", "-5", "net.tonvik.demo"},
      {"u", "&volume=1.0&duration=9", "-0.25", "2147483647", "a.b"},
      {"", "=", "0", "-2147483648", "net.tonvik.demo"},
      {"u", "&", "3.4028235E38", "0", "x"},
      {"u", "", "Infinity", "1", "net.tonvik.demo"},
      {"u", "caf\xC3\xA9 \xE6\x9D\xB1 \"q\" \\ \x1b[1m", "NaN", "1", "net.tonvik.demo"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.content));
    const std::int64_t made_at = std::time(nullptr);
    std::istringstream tokens(PrintTokens({"2", c.uid, c.content, c.volume, c.duration, c.appid}));
    char volume_text[64];
    (void)std::snprintf(volume_text, sizeof volume_text, "%f",
                        static_cast<double>(std::strtof(c.volume.c_str(), nullptr)));
    int read_back = 0;
    std::string token;
    while (std::getline(tokens, token)) {
      SCOPED_TRACE(token);
      Reading r;
      ASSERT_EQ(ReadToken(token, &key, made_at, &r, &error), Failure::kNone) << error.message;
      EXPECT_EQ(token.size(), 44 + 2 * r.layout.encrypted_text.size());
      EXPECT_EQ(r.layout.encrypted_text.size(), encrypted_chars);
      EXPECT_EQ(r.fields.uid, c.uid);
      EXPECT_EQ(r.fields.content, c.content);
      EXPECT_EQ(r.fields.volume_text, volume_text);
      EXPECT_EQ(std::to_string(r.fields.duration), c.duration);
      EXPECT_EQ(r.fields.appid, c.appid);
      // Made after `made_at` and read at once.
      EXPECT_GE(r.sent.offset, 0);
      EXPECT_LE(r.sent.offset, 120);
      ++read_back;
    }
    EXPECT_EQ(read_back, 2);
  }
}

}  // namespace
}  // namespace tvk::reader
