// Packet bytes of 0x80 and above reach the encoder as the same nibbles
// whether plain char is signed (x86-64) or unsigned (aarch64).
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <limits>

#include "tvk/gf.h"
#include "tvk/rs_encoder.h"

namespace {

// GF(16) with x^4 + x + 1, built here so the check does not trust the
// library's own tables.
struct Gf16 {
  std::array<int, 15> exp{};
  std::array<int, 16> log{};
  Gf16() {
    int x = 1;
    for (int i = 0; i < 15; ++i) {
      exp[i] = x;
      log[x] = i;
      x <<= 1;
      if (x & 0x10) x ^= 0x13;
    }
  }
  int mul(int a, int b) const { return (a == 0 || b == 0) ? 0 : exp[(log[a] + log[b]) % 15]; }
  // c(x) at x = a, c[0] the highest-degree coefficient.
  int eval(const std::array<int, 6> &c, int a) const {
    int r = 0;
    for (int v : c) r = mul(r, a) ^ v;
    return r;
  }
};

class PacketBytes : public ::testing::Test {
 protected:
  void SetUp() override { gf_genericGF(19, 16, 1); }
};

TEST(PlainChar, IsUnsignedOnAarch64) {
#if defined(__aarch64__)
  EXPECT_FALSE(std::numeric_limits<char>::is_signed);
  EXPECT_EQ(CHAR_MIN, 0);
#else
  GTEST_SKIP() << "not an aarch64 build";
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
  const Gf16 gf;
  int failures = 0;
  for (int m = 0; m <= 0xFFFF && failures < 5; ++m) {
    const char raw[2] = {static_cast<char>(m >> 8), static_cast<char>(m & 0xFF)};
    const int32_t check = encode_packet(reinterpret_cast<const uint8_t *>(raw));
    const std::array<int, 6> word = {(m >> 12) & 15, (m >> 8) & 15,     (m >> 4) & 15,
                                     m & 15,         (check >> 4) & 15, check & 15};
    const bool ok = check >= 0 && check <= 0xFF && gf.eval(word, gf.exp[1]) == 0 &&
                    gf.eval(word, gf.exp[2]) == 0;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "message 0x" << std::hex << m << " gave check byte 0x" << check;
    }
  }
}

}  // namespace
