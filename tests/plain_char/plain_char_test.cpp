// Packet bytes of 0x80 and above reach the encoder as the same nibbles
// whether plain char is signed (x86-64) or unsigned (aarch64).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>

#include "support/reference_field.h"
#include "tvk/gf.h"
#include "tvk/rs_encoder.h"

namespace {

using tvk::testing::ReferenceField;

class PacketBytes : public ::testing::Test {
 protected:
  void SetUp() override { gf_genericGF(19, 16, 1); }
};

// The build really has the signedness these tests are meant to meet.
TEST(PlainChar, HasThePlatformsSignedness) {
#if defined(__aarch64__)
  EXPECT_FALSE(std::numeric_limits<char>::is_signed);
  EXPECT_EQ(CHAR_MIN, 0);
#elif defined(__x86_64__)
  EXPECT_TRUE(std::numeric_limits<char>::is_signed);
  EXPECT_LT(CHAR_MIN, 0);
#endif
}

TEST_F(PacketBytes, KnownCheckBytesFromCharBuffers) {
  struct Case {
    char message[2];  // as a caller holding bytes in plain char would pass them
    int32_t expected;
  };
  const Case cases[] = {
      {{'\x12', '\x34'}, 0xC3},
      {{'\x80', '\x00'}, 0xDC},
      {{'\xFF', '\xFF'}, 0xA9},
      {{'\x00', '\x80'}, 0x1E},
  };
  for (const Case &c : cases) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(c.message);
    EXPECT_EQ(encode_packet(bytes), c.expected)
        << "message " << static_cast<int>(bytes[0]) << ", " << static_cast<int>(bytes[1]);
  }
}

// Every 2-byte message: the check byte completes a codeword that is zero at
// both roots of the generator (alpha^1, alpha^2), with the data nibbles taken
// from the unsigned byte values, high nibble first.
TEST_F(PacketBytes, EveryMessageGivesACodeword) {
  const ReferenceField gf{19, 16};
  const int32_t alpha1 = gf.power_of_alpha(1);
  const int32_t alpha2 = gf.power_of_alpha(2);
  int failures = 0;
  for (int m = 0; m <= 0xFFFF && failures < 5; ++m) {
    const char raw[2] = {static_cast<char>(m >> 8), static_cast<char>(m & 0xFF)};
    const int32_t check = encode_packet(reinterpret_cast<const uint8_t *>(raw));
    const int32_t word[6] = {(m >> 12) & 15, (m >> 8) & 15,     (m >> 4) & 15,
                             m & 15,         (check >> 4) & 15, check & 15};
    const bool ok = check >= 0 && check <= 0xFF && gf.evaluate(word, 6, alpha1) == 0 &&
                    gf.evaluate(word, 6, alpha2) == 0;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "message 0x" << std::hex << m << " gave check byte 0x" << check;
    }
  }
}

}  // namespace
