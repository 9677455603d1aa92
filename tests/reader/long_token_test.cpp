// A token longer than every key of a SharedReader reads is refused by its length alone,
// whatever its characters: a malformed token at the longest length the keys read, the
// message giving both lengths, the reading holding only the length and the reference
// instant; RefuseTooLong gives the same for the length alone. A token no longer than that
// is read whole as ever, and without a key nothing is refused for its length.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "read_outcome.h"
#include "token_maker.h"
#include "tvk/reader/shared_reader.h"
#include "tvk/reader/token_reader.h"

namespace tvk::reader {
namespace {

constexpr std::int64_t kNow = 1600000000;
// The demo key has the fewest bits a reader holds (2048), so the other key is a longer one.
constexpr std::size_t kDemoLongest = 732;    // 44 + 2 x 344, a 2048-bit key's
constexpr std::size_t kLargeLongest = 1068;  // 44 + 2 x 512, a 3072-bit key's

class LongTokenTest : public testing::KeyPairsTest {
 protected:
  static void SetUpTestSuite() {
    KeyPairsTest::SetUpTestSuite();
    large_ = testing::GenerateRsaKey(3072).release();
  }
  static void TearDownTestSuite() {
    EVP_PKEY_free(large_);
    large_ = nullptr;
    KeyPairsTest::TearDownTestSuite();
  }

  // Read's answer for `token`, which must be a refusal of its length that holds nothing
  // taken apart, and the same as RefuseTooLong's for that length.
  static std::string Refused(const SharedReader &reader, std::string_view token) {
    Reading reading;
    Error error;
    const Failure failure = reader.Read(token, kNow, &reading, &error);
    EXPECT_EQ(reading.token_chars, token.size());
    EXPECT_EQ(reading.now, kNow);
    EXPECT_TRUE(reading.layout.mask.empty() && reading.layout.encrypted_text.empty());
    EXPECT_FALSE(reading.decrypted);
    const std::string outcome = testing::Outcome(failure, reading, error);
    Reading alone;
    Error alone_error;
    const Failure alone_failure = reader.RefuseTooLong(token.size(), kNow, &alone, &alone_error);
    EXPECT_EQ(testing::Outcome(alone_failure, alone, alone_error), outcome);
    return outcome;
  }

  static EVP_PKEY *large_;
};
EVP_PKEY *LongTokenTest::large_ = nullptr;

TEST_F(LongTokenTest, RefusesATokenLongerThanEveryKeyReadsByItsLength) {
  std::mt19937_64 rng(testing::TestSeed(20));
  SharedReader demo;
  SharedReader large;
  SharedReader both;
  Error error;
  ASSERT_TRUE(demo.LoadPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  ASSERT_TRUE(large.LoadPem(testing::PrivatePem(large_), &error)) << error.message;
  ASSERT_TRUE(both.AddPem(testing::PrivatePem(large_), &error)) << error.message;
  ASSERT_TRUE(both.AddPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  EXPECT_EQ(demo.longest_token_chars(), kDemoLongest);
  EXPECT_EQ(large.longest_token_chars(), kLargeLongest);
  EXPECT_EQ(both.longest_token_chars(), kLargeLongest);

  const std::string valid = testing::MakeRequestToken(
      testing::FormatPlaintext("u", "c", 1.0f, 1, "a"), kNow, large_, rng);
  ASSERT_EQ(valid.size(), kLargeLongest);
  std::string random_bytes(5000, '\0');
  for (char &b : random_bytes) b = static_cast<char>(rng() & 0xFF);
  const std::string sound_inner =
      testing::TimePrefix(kNow) + testing::Base64(random_bytes.substr(0, 1000));
  // Whatever is wrong with them besides, and wherever: none of it is looked at.
  const std::vector<std::string> tokens = {
      valid + "0",
      valid + "0A",
      testing::MakeToken(testing::RandomMask(rng), sound_inner),
      "g" + testing::MakeToken(testing::RandomMask(rng), sound_inner),
      random_bytes,
      std::string(std::size_t{1} << 20, 'A'),
  };
  struct Reader {
    const char *what;
    const SharedReader *reader;
    std::size_t longest;
    std::string held;  // how the message names the keys
  };
  const Reader readers[] = {
      {"the demo key", &demo, kDemoLongest, "the key held reads"},
      {"a 3072-bit key", &large, kLargeLongest, "the key held reads"},
      {"both", &both, kLargeLongest, "the 2 keys held read"},
  };
  for (const Reader &r : readers) {
    SCOPED_TRACE(r.what);
    for (const std::string &token : tokens) {
      SCOPED_TRACE(std::to_string(token.size()) + " characters");
      EXPECT_EQ(Refused(*r.reader, token), "failure 1 at " + std::to_string(r.longest) +
                                               ": token of " + std::to_string(token.size()) +
                                               " characters; " + r.held + " tokens of at most " +
                                               std::to_string(r.longest));
    }
  }

  // The large key's token, the longest it reads: read whole by the large key and by both;
  // too long for the demo key alone, though.
  RequestKey large_key;
  ASSERT_TRUE(large_key.LoadPem(testing::PrivatePem(large_), &error)) << error.message;
  const std::string whole = testing::ReadAlone(valid, &large_key, kNow);
  EXPECT_EQ(whole.rfind("{", 0), 0u) << whole;
  EXPECT_EQ(testing::ReadShared(large, valid, kNow), whole);
  EXPECT_EQ(testing::ReadShared(both, valid, kNow), whole);
  EXPECT_EQ(Refused(demo, valid),
            "failure 1 at 732: token of 1068 characters; the key held "
            "reads tokens of at most 732");
  // The demo key's own token, as long as it reads, is read whole too.
  const std::string demo_token = testing::MakeRequestToken(
      testing::FormatPlaintext("u", "c", 1.0f, 1, "a"), kNow, demo_public_, rng);
  ASSERT_EQ(demo_token.size(), kDemoLongest);
  EXPECT_EQ(testing::ReadShared(demo, demo_token, kNow).rfind("{", 0), 0u);

  // Without a key nothing is refused for its length: the layout, then the missing key.
  SharedReader none;
  EXPECT_EQ(none.longest_token_chars(), 0u);
  EXPECT_EQ(testing::ReadShared(none, tokens[2], kNow), "failure 2 at 0: no private key loaded");
  EXPECT_EQ(testing::ReadShared(none, tokens[3], kNow),
            testing::ReadAlone(tokens[3], nullptr, kNow));
}

}  // namespace
}  // namespace tvk::reader
