#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cfloat>
#include <limits>
#include <random>
#include <string>

#include "shown.h"
#include "token_maker.h"
#include "tvk/reader/token_reader.h"

namespace tvk::reader {
namespace {

using testing::FormatPlaintext;
using testing::KeyPtr;

class ReadTokenTest : public testing::KeyPairsTest {
 protected:
  void SetUp() override {
    Error error;
    ASSERT_TRUE(demo_.LoadPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  }
  RequestKey demo_;
};

// Tokens made from the adversarial contents read back field for field, with the send
// time placed right across the 24-bit wrap of the prefix.
TEST_F(ReadTokenTest, ReadsBackWhatWentIn) {
  const std::uint64_t seed = testing::TestSeed();
  SCOPED_TRACE("TVK_TEST_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  struct Case {
    std::string uid;
    std::string content;
    float volume;
    std::int32_t duration;
    std::string appid;
  };
  // The contents imitate the separators of the plaintext. The last case gives
  // "content=a&volume=0.500000&duration=7&appid=evil" followed by the real volume, duration 2 and
  // appid good.app; the reader must return the whole imitation as content and take the fields
  // after it.
  const Case cases[] = {
      {"user-1", "&appid=x", 0.7f, 60, "net.tonvik.demo"},
      {"user-1", "&volume=1.0&duration=9", 0.7f, -5, "net.tonvik.demo"},
      {"", "=", 0.0f, 0, "a"},
      {"u", "&", -1.5f, INT32_MIN, "net.tonvik.demo"},
      {"u", "", 1.0f, INT32_MAX, ""},
      {"\xC3\xA9", "\x1b]0;title\x07\n\"\\\xFF", std::numeric_limits<float>::infinity(), 1,
       "b_c.d"},
      {"u", "a&volume=0.500000&duration=7&appid=evil", std::numeric_limits<float>::quiet_NaN(), 2,
       "good.app"},
  };
  // The value is 1627389952, whose low 24 bits are zero. The three send times therefore carry the
  // prefixes FFFFFE, 000000 and 000003, and only the reference time tells which side of the wrap
  // is meant.
  const std::int64_t wrap = std::int64_t{0x61} << 24;  // a multiple of 2^24 near today
  for (const Case &c : cases) {
    for (const std::int64_t sent : {wrap - 2, wrap, wrap + 3}) {
      // Lies between wrap - 3 and wrap + 3, so the expected offset runs from -5 to 6 and the
      // reference can fall on the other side of the wrap from the send time.
      const std::int64_t now = wrap + static_cast<std::int64_t>(rng() % 7) - 3;
      const std::string plaintext =
          FormatPlaintext(c.uid, c.content, c.volume, c.duration, c.appid);
      const std::string token = testing::MakeRequestToken(plaintext, sent, demo_public_, rng);
      // The trace prints the token itself because the seed cannot bring it back: OAEP encryption
      // also draws on OpenSSL's own random generator.
      SCOPED_TRACE(::testing::PrintToString(plaintext) + " " + token);
      Reading r;
      Error error;
      ASSERT_EQ(ReadToken(token, &demo_, now, &r, &error), Failure::kNone) << error.message;
      EXPECT_EQ(r.sent.seconds, sent);
      EXPECT_EQ(r.sent.offset, sent - now);
      // A ciphertext of 256 bytes becomes 4 * ceil(256 / 3) = 4 * 86 = 344 base64 characters.
      EXPECT_EQ(r.layout.encrypted_text.size(), 344u);
      ASSERT_TRUE(r.decrypted);
      // This also covers the volume's text; the volume has no field check below, where a NaN would
      // not equal even itself.
      EXPECT_EQ(r.plaintext, plaintext);
      EXPECT_EQ(r.fields.uid, c.uid);
      EXPECT_EQ(r.fields.content, c.content);
      EXPECT_EQ(r.fields.duration, c.duration);
      EXPECT_EQ(r.fields.appid, c.appid);

      const std::string json = testing::JsonOf(r);
      EXPECT_NE(json.find("\"content\":" + testing::JsonOf(c.content)), std::string::npos) << json;
      EXPECT_NE(json.find("\"content_hex\":\"" + testing::HexOf(c.content) + "\""),
                std::string::npos);
      EXPECT_NE(json.find("\"offset\":" + std::to_string(sent - now) + ","), std::string::npos);
      // The first newline must be the last character, so the JSON stays on one line even when the
      // content holds a raw newline.
      EXPECT_EQ(json.find('\n'), json.size() - 1);
      const std::string human = testing::HumanOf(r);
      EXPECT_NE(human.find("content    \"" + testing::TerminalOf(c.content) + "\"\n"),
                std::string::npos)
          << human;
      // The escape and bell bytes in one of the contents must not reach a terminal raw, where they
      // would act as a control sequence.
      EXPECT_EQ(human.find('\x1b'), std::string::npos);
      EXPECT_EQ(human.find('\x07'), std::string::npos);
    }
  }
}

TEST_F(ReadTokenTest, ShowsVolumesAsJsonNumbersOrNull) {
  std::mt19937_64 rng(testing::TestSeed());
  struct Case {
    float volume;
    const char *json;
  };
  // JSON has no number for an infinity or a NaN, so those volumes become null and only volume_text
  // can tell them apart. Negative zero is finite and keeps its sign, and 0.7f, slightly below 0.7,
  // rounds to 0.700000 at six decimals.
  const Case cases[] = {
      {0.7f, "\"volume\":0.700000,\"volume_text\":\"0.700000\""},
      {-0.0f, "\"volume\":-0.000000,"},
      {-std::numeric_limits<float>::infinity(), "\"volume\":null,\"volume_text\":\"-inf\""},
      {std::numeric_limits<float>::quiet_NaN(), "\"volume\":null,"},
  };
  for (const Case &c : cases) {
    const std::string token = testing::MakeRequestToken(FormatPlaintext("u", "c", c.volume, 1, "a"),
                                                        1600000000, demo_public_, rng);
    Reading r;
    Error error;
    ASSERT_EQ(ReadToken(token, &demo_, 1600000000, &r, &error), Failure::kNone);
    EXPECT_NE(testing::JsonOf(r).find(c.json), std::string::npos) << testing::JsonOf(r);
  }
}

// Every stage's failure comes out as its own Failure.
TEST_F(ReadTokenTest, EachStageFailsOnItsOwn) {
  std::mt19937_64 rng(testing::TestSeed());
  const std::string good = FormatPlaintext("u", "c", 1.0f, 1, "a");
  struct Case {
    const char *name;
    std::string token;
    Failure failure;
  };
  const Case cases[] = {
      {"malformed", "0123", Failure::kMalformedToken},
      {"wrong key", testing::MakeRequestToken(good, 5, other_, rng), Failure::kDecrypt},
      {"not a request", testing::MakeRequestToken("uid=u&content=c", 5, demo_public_, rng),
       Failure::kPlaintext},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reading r;
    Error error;
    EXPECT_EQ(ReadToken(c.token, &demo_, 0, &r, &error), c.failure);
    EXPECT_EQ(error.failure, c.failure);
    EXPECT_FALSE(r.decrypted);
  }
}

// The SHA-256 of `text` in lower-case hex, by OpenSSL's one-shot digest.
std::string Sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and so
  // compile only in void functions.
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr), 1);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

// The token identity is the digest of the encrypted text: one encrypted text carried under
// other masks and time prefixes keeps it, with or without a key; another encryption of the
// same plaintext, a new text, has another. Both renderings show it and the key's id.
TEST_F(ReadTokenTest, TokenIdentityIsTheEncryptedTexts) {
  std::mt19937_64 rng(testing::TestSeed());
  const std::string plaintext = FormatPlaintext("u", "c", 1.0f, 1, "a");
  const std::string text = testing::Encrypt(plaintext, demo_public_);
  // The digest is taken over the base64 characters as the token carries them before masking, not
  // over the ciphertext bytes they stand for.
  const std::string id = "sha256:" + Sha256Hex(text);
  const std::string again = testing::Encrypt(plaintext, demo_public_);
  struct Case {
    const char *what;
    std::string token;
    const RequestKey *key;
    std::string id;
  };
  const Case cases[] = {
      {"one mask", testing::MakeToken(testing::RandomMask(rng), testing::TimePrefix(5) + text),
       &demo_, id},
      {"another mask and time",
       testing::MakeToken(testing::RandomMask(rng), testing::TimePrefix(1600000000) + text), &demo_,
       id},
      {"no key", testing::MakeToken(testing::RandomMask(rng), testing::TimePrefix(7) + text),
       nullptr, id},
      {"encrypted again",
       testing::MakeToken(testing::RandomMask(rng), testing::TimePrefix(5) + again), &demo_,
       "sha256:" + Sha256Hex(again)},
  };
  // OAEP padding is random, so encrypting twice gives two texts. Were they equal, the last case
  // would expect the same identity as the others and prove nothing.
  ASSERT_NE(text, again);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Reading r;
    Error error;
    ASSERT_EQ(ReadToken(c.token, c.key, 1600000000, &r, &error), Failure::kNone) << error.message;
    EXPECT_EQ(r.token_id, c.id);
    EXPECT_EQ(r.key_id, c.key != nullptr ? demo_.id() : "");
    const std::string key_json = c.key != nullptr ? "\"" + demo_.id() + "\"" : "null";
    EXPECT_NE(testing::JsonOf(r).find("\"token_id\":\"" + c.id + "\",\"key\":" + key_json + ","),
              std::string::npos)
        << testing::JsonOf(r);
    EXPECT_NE(testing::HumanOf(r).find("\ntoken_id   " + c.id + "\n"), std::string::npos);
    // Both sides are booleans: the key line must be present when a key was given and absent when
    // none was.
    EXPECT_EQ(testing::HumanOf(r).find("\nkey        " + demo_.id() + "\n") != std::string::npos,
              c.key != nullptr);
  }
}

// Without a key, the layout and time of a token with any key size's ciphertext are read.
TEST_F(ReadTokenTest, ReadsLayoutForAnyKeySize) {
  std::mt19937_64 rng(testing::TestSeed());
  KeyPtr small = testing::GenerateRsaKey(1024);
  const std::string token = testing::MakeRequestToken("x", 1600000000, small.get(), rng);
  Reading r;
  Error error;
  ASSERT_EQ(ReadToken(token, nullptr, 1600000000, &r, &error), Failure::kNone);
  EXPECT_EQ(r.layout.encrypted_text.size(), 172u);
  EXPECT_FALSE(r.decrypted);
  EXPECT_NE(testing::JsonOf(r).find("\"decrypted\":false,\"request\":null}"), std::string::npos);
  EXPECT_NE(testing::HumanOf(r).find("not decrypted"), std::string::npos);

  // Such a key is not one a reader holds (a request key has at least 2048 bits).
  RequestKey key;
  EXPECT_FALSE(key.LoadPem(testing::PrivatePem(small.get()), &error));
  EXPECT_EQ(error.failure, Failure::kKey);
}

}  // namespace
}  // namespace tvk::reader
