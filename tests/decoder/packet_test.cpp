// Packets over every one of the 65,536 messages, in set-up A (generator base 1)
// and set-up B (base 0) of GF(16) with primitive x^4 + x + 1.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "support/seed.h"
#include "tvk/rs_decoder.h"
#include "tvk/rs_encoder.h"

namespace {

struct SetUp {
  const char *name;
  int32_t base;
};

void PrintTo(const SetUp &s, std::ostream *os) { *os << s.name; }

class PacketTest : public ::testing::TestWithParam<SetUp> {
 protected:
  void SetUp() override {
    ASSERT_EQ(rsd_setUp(&dec_, 19, 16, GetParam().base), 0);
    gf_genericGF(19, 16, GetParam().base);
    // The encoder's check byte of every message: the codewords of the code.
    for (uint32_t m = 0; m < 65536; ++m) {
      const uint8_t msg[2] = {static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)};
      checks_[m] = static_cast<uint8_t>(encode_packet(msg));
    }
  }

  // True when the six nibbles (message high nibble first) form a codeword.
  bool isCodeword(const std::array<int, 6> &n) const {
    const uint32_t m = static_cast<uint32_t>(n[0] << 12 | n[1] << 8 | n[2] << 4 | n[3]);
    return checks_[m] == (n[4] << 4 | n[5]);
  }

  static std::array<int, 6> nibbles(uint32_t m, int check) {
    return {static_cast<int>(m >> 12 & 15),
            static_cast<int>(m >> 8 & 15),
            static_cast<int>(m >> 4 & 15),
            static_cast<int>(m & 15),
            check >> 4 & 15,
            check & 15};
  }

  RsPacketResult checkWord(const std::array<int, 6> &n) const {
    const uint8_t msg[2] = {static_cast<uint8_t>(n[0] << 4 | n[1]),
                            static_cast<uint8_t>(n[2] << 4 | n[3])};
    RsPacketResult r{};
    rsd_checkPacket(&dec_, msg, n[4] << 4 | n[5], &r);
    return r;
  }

  RsDecoder dec_{};
  std::array<uint8_t, 65536> checks_{};
};

std::string describe(const std::array<int, 6> &n) {
  std::ostringstream s;
  s << std::hex << std::uppercase;
  for (int v : n) s << v;
  return s.str();
}

// The decoder's own encoder and the library's give the same check byte, and
// every codeword checks as valid.
TEST_P(PacketTest, EveryCodewordIsValidAndEncodersAgree) {
  int failures = 0;
  std::string first;
  for (uint32_t m = 0; m < 65536; ++m) {
    const uint8_t msg[2] = {static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)};
    const RsPacketResult r = checkWord(nibbles(m, checks_[m]));
    if (rsd_encodePacket(&dec_, msg) != checks_[m] || r.status != RSD_VALID || r.nibble != -1 ||
        r.message[0] != msg[0] || r.message[1] != msg[1] || r.check != checks_[m]) {
      if (failures++ == 0) first = describe(nibbles(m, checks_[m]));
    }
  }
  EXPECT_EQ(failures, 0) << "first failing packet " << first;
}

// Every wrong value in every one of the six nibbles is found and put right.
TEST_P(PacketTest, EverySingleNibbleErrorIsCorrected) {
  int failures = 0;
  std::string first;
  for (uint32_t m = 0; m < 65536; ++m) {
    const std::array<int, 6> sent = nibbles(m, checks_[m]);
    for (int pos = 0; pos < 6; ++pos) {
      for (int e = 1; e < 16; ++e) {
        std::array<int, 6> got = sent;
        got[static_cast<size_t>(pos)] ^= e;
        const RsPacketResult r = checkWord(got);
        const bool ok = r.status == RSD_CORRECTED && r.nibble == pos &&
                        r.was == got[static_cast<size_t>(pos)] &&
                        r.now == sent[static_cast<size_t>(pos)] && r.message[0] == (m >> 8) &&
                        r.message[1] == (m & 255) && r.check == checks_[m];
        if (!ok && failures++ == 0) first = describe(got) + " sent " + describe(sent);
      }
    }
  }
  EXPECT_EQ(failures, 0) << "first failing packet " << first;
}

// Two check nibbles give the code minimum distance 3 (n - k + 1 = 6 - 4 + 1):
// two codewords differ in at least three nibbles. A packet with exactly two
// wrong nibbles is therefore never a codeword, so check never calls it valid.
// It lies within one nibble of at most one codeword (two such would be at most
// 2 apart). A distance-3 code cannot tell "two errors" from "one error away
// from that other codeword", so exactly one of two things must happen, fixed
// by the received word alone:
//  - no codeword lies within one nibble: uncorrectable, the packet as received;
//  - one does: it is "corrected" to it, a miscorrection to another message.
// judgeDoubleError finds that codeword by brute force over all 90 one-nibble
// changes and tells whether the decoder did exactly the above.
class DoubleErrorTest : public PacketTest {
 protected:
  // Returns true when r is the one right answer for got (two nibbles away
  // from sent); counts the miscorrections.
  bool judgeDoubleError(const std::array<int, 6> &got, const std::array<int, 6> &sent,
                        long &miscorrected) const {
    bool near = false;
    std::array<int, 6> nearest{};
    int nearPos = -1;
    for (int p = 0; p < 6 && !near; ++p) {
      for (int e = 1; e < 16 && !near; ++e) {
        std::array<int, 6> t = got;
        t[static_cast<size_t>(p)] ^= e;
        if (isCodeword(t)) {
          near = true;
          nearest = t;
          nearPos = p;
        }
      }
    }
    const RsPacketResult r = checkWord(got);
    if (r.status == RSD_VALID || isCodeword(got)) return false;
    if (!near) {
      return r.status == RSD_UNCORRECTABLE && r.nibble == -1 &&
             r.message[0] == (got[0] << 4 | got[1]) && r.message[1] == (got[2] << 4 | got[3]) &&
             r.check == (got[4] << 4 | got[5]);
    }
    ++miscorrected;
    return r.status == RSD_CORRECTED && r.nibble == nearPos && nearest != sent &&
           r.message[0] == (nearest[0] << 4 | nearest[1]) &&
           r.message[1] == (nearest[2] << 4 | nearest[3]) &&
           r.check == (nearest[4] << 4 | nearest[5]);
  }
};

// Every message, every pair of positions, seeded random nonzero error values.
TEST_P(DoubleErrorTest, EveryMessageEveryPairOfPositions) {
  const uint32_t seed = static_cast<uint32_t>(tvk::testing::TestSeed());
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(1, 15);
  int failures = 0;
  long miscorrected = 0;
  std::string first;
  for (uint32_t m = 0; m < 65536; ++m) {
    const std::array<int, 6> sent = nibbles(m, checks_[m]);
    for (int p1 = 0; p1 < 6; ++p1) {
      for (int p2 = p1 + 1; p2 < 6; ++p2) {
        std::array<int, 6> got = sent;
        got[static_cast<size_t>(p1)] ^= value(rng);
        got[static_cast<size_t>(p2)] ^= value(rng);
        if (!judgeDoubleError(got, sent, miscorrected) && failures++ == 0) {
          first = describe(got) + " sent " + describe(sent);
        }
      }
    }
  }
  EXPECT_EQ(failures, 0) << "seed " << seed << ", first failing packet " << first;
  EXPECT_GT(miscorrected, 0) << "seed " << seed;
}

// All 3,375 two-nibble error patterns (15 pairs of positions, 15 x 15 values)
// on the zero packet and on seeded others. The code is linear, so the verdict
// depends on the pattern alone: the same 900 patterns are miscorrected on
// every packet (those whose syndrome is one of the 90 that a single wrong
// nibble gives) and the other 2,475 are found uncorrectable.
TEST_P(DoubleErrorTest, AllPatterns) {
  const uint32_t seed = static_cast<uint32_t>(tvk::testing::TestSeed());
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 8; ++trial) {
    const uint32_t m = trial == 0 ? 0 : rng() & 0xFFFF;
    const std::array<int, 6> sent = nibbles(m, checks_[m]);
    int failures = 0;
    long miscorrected = 0;
    for (int p1 = 0; p1 < 6; ++p1) {
      for (int p2 = p1 + 1; p2 < 6; ++p2) {
        for (int e1 = 1; e1 < 16; ++e1) {
          for (int e2 = 1; e2 < 16; ++e2) {
            std::array<int, 6> got = sent;
            got[static_cast<size_t>(p1)] ^= e1;
            got[static_cast<size_t>(p2)] ^= e2;
            if (!judgeDoubleError(got, sent, miscorrected)) ++failures;
          }
        }
      }
    }
    EXPECT_EQ(failures, 0) << "seed " << seed << ", message " << m;
    EXPECT_EQ(miscorrected, 900) << "seed " << seed << ", message " << m;
  }
}

std::string setUpName(const ::testing::TestParamInfo<SetUp> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(SetUps, PacketTest,
                         ::testing::Values(SetUp{"A_base1", 1}, SetUp{"B_base0", 0}), setUpName);
INSTANTIATE_TEST_SUITE_P(SetUps, DoubleErrorTest,
                         ::testing::Values(SetUp{"A_base1", 1}, SetUp{"B_base0", 0}), setUpName);

}  // namespace
