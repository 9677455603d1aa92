/*
 * Checks how UnpackToken splits a token into mask, time prefix and encrypted text, and where it
 * places a fault. A token is 32 mask digits and then two digits for each inner character, so inner
 * character k starts at 32 + 2k; the first six are the time prefix. MakeToken builds the tokens of
 * the round trip and most faulty inner texts, and since it could share a mistake with UnpackToken,
 * fixed tokens pin the format first.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "token_maker.h"
#include "tvk/reader/token_layout.h"

namespace tvk::reader {
namespace {

using testing::MakeToken;
using testing::RandomMask;

// Tokens computed by a separate implementation of the format, for a mask that sweeps the
// alphabet: they pin the direction of the XOR, the scrambling rule and the row order.
TEST(TokenLayout, ReadsKnownTokens) {
  struct Case {
    const char *token;
    const char *prefix;
    const char *encrypted;
  };
  // The shortest token, 32 + 2 x 6 = 44 characters, and the same one with four base64 letters, 52
  // characters; what is added leaves the first 44 as they were.
  const Case cases[] = {
      {"0123456789AB4DEF8123456789ABCDEF0271C0AE8B68", "5E1000", ""},
      {"0123456789AB4DEF8123456789ABCDEF0271C0AE8B68E4C71578", "5E1000", "QUJD"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.token);
    TokenLayout layout;
    Error error;
    ASSERT_TRUE(UnpackToken(c.token, &layout, &error)) << error.message;
    EXPECT_EQ(layout.mask, "0123456789AB4DEF8123456789ABCDEF");
    EXPECT_EQ(layout.time_prefix, c.prefix);
    EXPECT_EQ(layout.time_low24, 0x5E1000u);
    EXPECT_EQ(layout.encrypted_text, c.encrypted);
    EXPECT_EQ(MakeToken(layout.mask, layout.time_prefix + layout.encrypted_text), c.token);
  }
}

// Any inner text the format allows comes back exactly, at every encrypted-text length.
TEST(TokenLayout, RoundTripsEveryLength) {
  const std::uint64_t seed = testing::TestSeed();
  SCOPED_TRACE("TVK_TEST_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  // Goes through all three paddings of base64 and past the 256 bytes of a 2048-bit key's
  // ciphertext.
  for (std::size_t bytes = 0; bytes <= 360; ++bytes) {
    std::string raw(bytes, '\0');
    for (char &b : raw) b = static_cast<char>(rng());
    const std::string encrypted = testing::Base64(raw);
    // Keeps 44 random bits: never negative, and mostly wider than the 24 bits that a token
    // carries, so the cut to the low 24 is tested as well.
    const auto seconds = static_cast<std::int64_t>(rng() >> 20);
    const std::string mask = RandomMask(rng);
    const std::string token = MakeToken(mask, testing::TimePrefix(seconds) + encrypted);
    ASSERT_EQ(token.size(), 44 + 2 * encrypted.size());
    ASSERT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    TokenLayout layout;
    Error error;
    ASSERT_TRUE(UnpackToken(token, &layout, &error)) << bytes << ": " << error.message;
    EXPECT_EQ(layout.mask, mask);
    EXPECT_EQ(layout.time_low24, static_cast<std::uint32_t>(seconds & 0xFFFFFF));
    EXPECT_EQ(layout.time_prefix, testing::TimePrefix(seconds));
    ASSERT_EQ(layout.encrypted_text, encrypted) << bytes;
  }
}

// Each malformed token is refused at its first bad character.
TEST(TokenLayout, RefusesMalformedTokensAtTheFirstBadCharacter) {
  const std::string mask = "0123456789AB4DEF8123456789ABCDEF";
  const std::string good = MakeToken(mask, "5E1000QUJD");  // 52 characters
  // Changes a character of the finished token; a fault passed to MakeToken instead leaves the
  // digits valid and shows only once the mask is taken off.
  auto with = [&](std::size_t i, char c) {
    std::string t = good;
    t[i] = c;
    return t;
  };
  struct Case {
    std::string token;
    std::size_t position;
    const char *says;
  };
  // A token cut short is faulted at its end (43), an odd one at its unpaired digit (44). Inner
  // faults follow 32 + 2k: 'g' is inner character 4, so 40. In "QB==" the fault is the 'B', inner
  // character 7, so 46, as its last four bits are not zero.
  const Case cases[] = {
      {"", 0, "has 0 characters"},
      {good.substr(0, 43), 43, "at least 44"},
      {good.substr(0, 45), 44, "odd number"},
      {good + " ", 52, "' '"},
      {good + "\n", 52, "0x0A"},
      {with(5, 'a'), 5, "lower-case"},
      {with(40, 'G'), 40, "'G'"},
      {with(33, '\xC3'), 33, "0xC3"},
      {with(20, '\0'), 20, "0x00"},
      {with(12, '5'), 12, "'4' there"},
      {with(16, '7'), 16, "'8', '9', 'A' or 'B'"},
      {with(16, 'C'), 16, "'8', '9', 'A' or 'B'"},
      {with(3, 'g').substr(0, 43), 3, "character 3"},  // the bad character beats the length
      {MakeToken(mask, "5E10g0QUJD"), 40, "time prefix character 4"},
      {MakeToken(mask, "5e1000QUJD"), 34, "time prefix character 1"},
      {MakeToken(mask, "5E1000QU*D"), 32 + 2 * 8, "encrypted text character 2"},
      {MakeToken(mask, "5E1000QUJ"), 50, "not a multiple of 4"},
      {MakeToken(mask, "5E1000QU=D"), 32 + 2 * 8, "encrypted text character 2"},
      {MakeToken(mask, "5E1000QB=="), 32 + 2 * 7, "encrypted text character 1"},
      {MakeToken(mask, std::string("5E1000QU\x80") + "D"), 32 + 2 * 8, "0x80"},
  };
  for (const Case &c : cases) {
    // Some tokens hold a null, a line break or bytes above ASCII, which PrintToString writes as
    // escapes.
    SCOPED_TRACE(::testing::PrintToString(c.token));
    TokenLayout layout;
    Error error;
    ASSERT_FALSE(UnpackToken(c.token, &layout, &error));
    EXPECT_EQ(error.failure, Failure::kMalformedToken);
    EXPECT_EQ(error.position, c.position) << error.message;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
    EXPECT_EQ(error.message.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace tvk::reader
