// A token longer than every key of a SharedReader reads is refused without being taken
// apart, with exactly what the whole read (ReadToken with the key) gives it: the same
// failure, position and message, whatever is wrong with it and wherever, at the edges of
// the quick check's blocks or inside them; a sound one gets the decryption's refusal of
// its length. Checked on a table of long lines, on every position of two of them, and on
// random long lines.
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
constexpr std::size_t kDemoLongest = 732;  // 44 + 2 x 344, a 2048-bit key's

const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

class LongTokenTest : public testing::KeyPairsTest {
 protected:
  static void SetUpTestSuite() {
    KeyPairsTest::SetUpTestSuite();
    key_ = new RequestKey;
    reader_ = new SharedReader;
    Error error;
    ASSERT_TRUE(key_->LoadPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
    ASSERT_TRUE(reader_->LoadPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  }
  static void TearDownTestSuite() {
    delete reader_;
    delete key_;
    KeyPairsTest::TearDownTestSuite();
  }

  // The reader's answer for a token above its longest, which must hold nothing taken
  // apart; and ReadToken's, the whole read's.
  static std::string Quick(const SharedReader &reader, std::string_view token) {
    EXPECT_GT(token.size(), reader.longest_token_chars());
    Reading reading;
    Error error;
    const Failure failure = reader.Read(token, kNow, &reading, &error);
    EXPECT_NE(failure, Failure::kNone);
    EXPECT_TRUE(reading.layout.mask.empty() && reading.layout.encrypted_text.empty());
    EXPECT_EQ(reading.token_chars, token.size());
    EXPECT_EQ(reading.now, kNow);
    return testing::Outcome(failure, reading, error);
  }
  static std::string Quick(std::string_view token) { return Quick(*reader_, token); }
  static std::string Whole(std::string_view token) { return testing::ReadAlone(token, key_, kNow); }

  static std::string RandomBytes(std::size_t n, std::mt19937_64 &rng) {
    std::string bytes(n, '\0');
    for (char &b : bytes) b = static_cast<char>(rng() & 0xFF);
    return bytes;
  }
  // The inner text of a sound token: the time prefix and the base64 of `n` random bytes.
  static std::string Inner(std::size_t n, std::mt19937_64 &rng) {
    return testing::TimePrefix(kNow) + testing::Base64(RandomBytes(n, rng));
  }

  static RequestKey *key_;
  static SharedReader *reader_;
};
RequestKey *LongTokenTest::key_ = nullptr;
SharedReader *LongTokenTest::reader_ = nullptr;

// `text` with character `at` (from the end when negative) replaced by `c`.
std::string With(std::string text, long at, char c) {
  text[at >= 0 ? static_cast<std::size_t>(at) : text.size() - static_cast<std::size_t>(-at)] = c;
  return text;
}

TEST_F(LongTokenTest, GivesWhatTheWholeReadGivesOnEveryKindOfFault) {
  std::mt19937_64 rng(testing::TestSeed(20));
  const std::string mask = testing::RandomMask(rng);
  auto token = [&](const std::string &inner) { return testing::MakeToken(mask, inner); };
  const std::string two_pads = Inner(1000, rng);  // 1000 bytes: "==" at the end
  const std::string one_pad = Inner(1001, rng);   // "="
  const std::string no_pad = Inner(999, rng);
  const std::string sound = token(two_pads);
  const std::size_t end = two_pads.size();
  // A letter whose low bits are not all zero before "==" (4 bits spare) and "=" (2 bits).
  const std::string loose_two = With(two_pads, -3, 'B');
  const std::string loose_one = With(one_pad, -2, 'B');
  struct Case {
    const char *what;
    std::string token;
  };
  const Case cases[] = {
      {"sound, two padding characters", sound},
      {"sound, one padding character", token(one_pad)},
      {"sound, no padding", token(no_pad)},
      {"sound, a megabyte", token(Inner(393186, rng))},
      {"sound, just above the longest (740 characters)", token(Inner(259, rng))},
      {"sound, a text of 'A's", token(testing::TimePrefix(kNow) + std::string(398, 'A') + "==")},
      {"bad character early", With(sound, 40, 'g')},
      {"bad character late", With(sound, -3, 'x')},
      {"bad character last", With(sound, -1, ' ')},
      {"a byte above ASCII", With(sound, static_cast<long>(sound.size() / 2), '\xFF')},
      {"a lower-case digit", With(sound, 500, 'a')},
      {"a bad mask digit", With(sound, 5, 'Z')},
      {"the mask's version digit", With(sound, 12, '5')},
      {"the mask's variant digit", With(sound, 16, '7')},
      {"odd length", sound + "7"},
      {"odd length, its last character bad too", sound + "g"},
      {"bad time prefix", token("5F5E1G" + two_pads.substr(6))},
      {"time prefix in lower case", token("a" + two_pads.substr(1))},
      {"bad base64 first", token(With(two_pads, 6, '!'))},
      {"bad base64 at the end of the first block", token(With(two_pads, 31, '-'))},
      {"bad base64 at the start of the second block", token(With(two_pads, 32, '\x80'))},
      {"bad base64 in the middle", token(With(two_pads, static_cast<long>(end / 2), '.'))},
      {"bad base64 last before the padding", token(With(two_pads, -3, '*'))},
      {"padding inside", token(With(no_pad, 400, '='))},
      {"three padding characters", token(With(two_pads, -3, '='))},
      {"bits left over before two padding characters", token(loose_two)},
      {"bits left over before one padding character", token(loose_one)},
      {"length not a multiple of 4, one short", token(no_pad.substr(0, no_pad.size() - 1))},
      {"length not a multiple of 4, one over", token(no_pad + "A")},
      {"length not a multiple of 4, padded", token(two_pads.substr(0, end - 1))},
      {"bad base64 early and a bad character late", With(token(With(two_pads, 7, '!')), -2, 'q')},
      {"bad time prefix and odd length", token("5F5E1G" + two_pads.substr(6)) + "0"},
      {"bad time prefix and bad base64", token("5F5E1G" + With(two_pads, 10, '!').substr(6))},
      {"bad base64 late and length not a multiple of 4", token(With(no_pad + "AB", -5, '!'))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Quick(c.token), Whole(c.token));
  }
  // The sound ones are refused for the length of their ciphertext, as the whole read does.
  EXPECT_EQ(Quick(sound),
            "failure 3 at 0: encrypted text holds 1000 bytes; this key decrypts exactly 256");
}

// Every character of a long token made bad in turn, and every byte of its inner text made
// no base64 letter in turn: the first fault found is the whole read's, at every offset
// within the quick check's blocks (of 256 characters and of 32 pairs) and across them.
TEST_F(LongTokenTest, FindsAFaultAtEveryPosition) {
  std::mt19937_64 rng(testing::TestSeed(21));
  const std::string mask = testing::RandomMask(rng);
  const std::string inner = Inner(301, rng);  // 408 letters, a token of 860 characters
  const std::string sound = testing::MakeToken(mask, inner);
  for (std::size_t at = 0; at < sound.size(); ++at) {
    SCOPED_TRACE("character " + std::to_string(at));
    const std::string bad = With(sound, static_cast<long>(at), at % 3 == 0 ? 'G' : '\x01');
    ASSERT_EQ(Quick(bad), Whole(bad));
  }
  for (std::size_t at = 0; at < inner.size(); ++at) {
    SCOPED_TRACE("inner character " + std::to_string(at));
    const std::string bad =
        testing::MakeToken(mask, With(inner, static_cast<long>(at), at % 2 == 0 ? '!' : '='));
    ASSERT_EQ(Quick(bad), Whole(bad));
  }
  // Every byte value, in the mask (its template digits too), among the characters after
  // it, and in the inner text, where the blocks are checked and where one byte is.
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    SCOPED_TRACE("byte " + std::to_string(value));
    for (const long at : {5L, 12L, 16L, 300L}) {
      const std::string bad = With(sound, at, c);
      ASSERT_EQ(Quick(bad), Whole(bad)) << "at character " << at;
    }
    for (const long at : {1L, 8L, 100L, -3L}) {
      const std::string bad = testing::MakeToken(mask, With(inner, at, c));
      ASSERT_EQ(Quick(bad), Whole(bad)) << "at inner character " << at;
    }
  }
}

// Random long lines, most of them close to sound: a random mask (now and then broken),
// base64 of random bytes with a few characters changed (to letters, padding, junk), its
// length now and then off, a character of the token now and then changed, one appended.
TEST_F(LongTokenTest, GivesWhatTheWholeReadGivesOnRandomLongLines) {
  std::mt19937_64 rng(testing::TestSeed(22));
  const std::string junk = std::string(kLetters) + std::string("=====!-_.\x80\xFF\0 g", 14);
  auto pick = [&](const std::string &from) { return from[rng() % from.size()]; };
  int quick = 0;
  for (int i = 0; i < 3000; ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    const std::size_t bytes = i % 500 == 7 ? 300000 + rng() % 93000 : 259 + rng() % 1500;
    std::string inner = Inner(bytes, rng);
    const unsigned changes = rng() % 4;
    for (unsigned k = 0; k < changes; ++k) {
      // Half of them among the last few characters, where the padding is.
      const std::size_t back = rng() % 2 == 0 ? rng() % 6 : rng() % inner.size();
      inner[inner.size() - 1 - back % inner.size()] = pick(junk);
    }
    if (rng() % 8 == 0) inner.resize(inner.size() + rng() % 3 - 1, pick(kLetters));
    std::string mask = testing::RandomMask(rng);
    if (rng() % 16 == 0) mask[rng() % mask.size()] = pick("0123456789ABCDEFabcdef");
    std::string token = testing::MakeToken(mask, inner);
    if (rng() % 8 == 0) token[rng() % token.size()] = pick(junk);
    if (rng() % 8 == 0) token.push_back(pick("0123456789ABCDEFG"));
    if (token.size() <= kDemoLongest) continue;
    ++quick;
    ASSERT_EQ(Quick(token), Whole(token)) << "seed " << testing::TestSeed(22);
  }
  EXPECT_GT(quick, 2500);
}

// With several keys, the one refusal for a sound text no key has the length of; a key's
// modulus sets the longest token; a token no longer than that is read whole as ever.
TEST_F(LongTokenTest, SeveralKeysAndTheLongestToken) {
  std::mt19937_64 rng(testing::TestSeed(23));
  const testing::KeyPtr small = testing::GenerateRsaKey(1024);
  SharedReader none;
  SharedReader small_only;
  SharedReader both;
  RequestKey small_key;
  Error error;
  ASSERT_TRUE(small_only.LoadPem(testing::PrivatePem(small.get()), &error)) << error.message;
  ASSERT_TRUE(small_key.LoadPem(testing::PrivatePem(small.get()), &error)) << error.message;
  ASSERT_TRUE(both.AddPem(testing::PrivatePem(small.get()), &error)) << error.message;
  ASSERT_TRUE(both.AddPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  EXPECT_EQ(none.longest_token_chars(), 0u);
  EXPECT_EQ(small_only.longest_token_chars(), 44u + 2 * 172);
  EXPECT_EQ(reader_->longest_token_chars(), kDemoLongest);
  EXPECT_EQ(both.longest_token_chars(), kDemoLongest);

  const std::string mask = testing::RandomMask(rng);
  const std::string sound = testing::MakeToken(mask, Inner(1000, rng));
  const std::string bad = With(sound, 900, 'g');
  EXPECT_EQ(Quick(both, sound),
            "failure 3 at 0: encrypted text holds 1000 bytes; none of the 2 keys decrypts that "
            "many");
  EXPECT_EQ(Quick(both, bad), Whole(bad));

  // A demo key's token, too long for the small key alone: refused for its length, as that
  // key's whole read refuses it; the demo key reads it still, the two keys as well.
  const std::string valid = testing::MakeRequestToken(
      testing::FormatPlaintext("u", "c", 1.0f, 1, "a"), kNow, demo_public_, rng);
  ASSERT_EQ(valid.size(), kDemoLongest);
  EXPECT_EQ(Quick(small_only, valid), testing::ReadAlone(valid, &small_key, kNow));
  EXPECT_EQ(testing::ReadShared(both, valid, kNow), Whole(valid));

  // Without a key nothing is refused for its length: the layout, then the missing key.
  EXPECT_EQ(testing::ReadShared(none, sound, kNow), "failure 2 at 0: no private key loaded");
}

}  // namespace
}  // namespace tvk::reader
