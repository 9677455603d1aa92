// Set-up and argument handling: which fields are accepted, clear refusals for
// everything else, nothing touched outside the caller's records.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/encoder_records.h"
#include "support/seed.h"
#include "tvk/rs_decoder.h"
#include "tvk/rs_encoder.h"

namespace {

// The primitive polynomials of each field, by their bits below size (the only
// bits that the encoder and the decoder use): x+1; x^2+x+1; x^3+x+1, x^3+x^2+1;
// x^4+x+1, x^4+x^3+1.
bool isPrimitiveLowBits(int32_t size, int32_t low) {
  switch (size) {
    case 2:
      return low == 1;
    case 4:
      return low == 3;
    case 8:
      return low == 3 || low == 5;
    case 16:
      return low == 3 || low == 9;
    default:
      return false;
  }
}

TEST(DecoderSetUp, AcceptsExactlyThePrimitivePolynomialsTheEncoderAccepts) {
  const int32_t primitives[] = {INT_MIN, -19, -1, 0,  1,  2,  3,  5,  7,  9,        11,
                                13,      15,  16, 19, 21, 25, 31, 35, 41, 19 + 256, INT_MAX};
  for (int32_t size : {2, 4, 8, 16}) {
    for (int32_t p : primitives) {
      SCOPED_TRACE(::testing::Message() << "size " << size << " primitive " << p);
      RsDecoder dec;
      std::memset(&dec, 0x5A, sizeof dec);
      const int32_t status = rsd_setUp(&dec, p, size, 0);
      const bool primitive = isPrimitiveLowBits(size, p & (size - 1));
      EXPECT_EQ(status, primitive ? 0 : RSD_ERR_PRIMITIVE);
      EXPECT_EQ(dec.ready, primitive ? 1 : 0);
      gf_genericGF(p, size, 0);
      if (size >= 4) {
        // The encoder encodes over exactly the same fields.
        int32_t word[3] = {1, 0, 0};
        EXPECT_EQ(encode(word, 3, 2), primitive ? 1 : 0);
      }
      if (primitive) {
        // The tables are those of the encoder's set-up.
        for (int32_t i = 0; i < size - 1; ++i) {
          EXPECT_EQ(dec.expTable[i], field.expTable[i]);
          EXPECT_EQ(dec.logTable[dec.expTable[i]], i);
        }
      }
    }
  }
}

TEST(DecoderSetUp, RefusesBadSizesAndBases) {
  struct Case {
    int32_t primitive, size, base, status;
  };
  const Case cases[] = {
      {19, 0, 0, RSD_ERR_SIZE},
      {19, 1, 0, RSD_ERR_SIZE},
      {19, 3, 0, RSD_ERR_SIZE},
      {19, 6, 0, RSD_ERR_SIZE},
      {19, 15, 0, RSD_ERR_SIZE},
      {19, 17, 0, RSD_ERR_SIZE},
      {19, 32, 0, RSD_ERR_SIZE},
      {19, -16, 0, RSD_ERR_SIZE},
      {19, INT_MIN, 0, RSD_ERR_SIZE},
      {19, INT_MAX, 0, RSD_ERR_SIZE},
      {19, 16, -1, RSD_ERR_BASE},
      {19, 16, 16, RSD_ERR_BASE},
      {19, 16, INT_MIN, RSD_ERR_BASE},
      {19, 16, INT_MAX, RSD_ERR_BASE},
      {7, 4, 4, RSD_ERR_BASE},
      {19, 16, 15, 0},
      {7, 4, 3, 0},
      {3, 2, 1, 0},
  };
  for (const Case &c : cases) {
    RsDecoder dec;
    std::memset(&dec, 0x5A, sizeof dec);
    EXPECT_EQ(rsd_setUp(&dec, c.primitive, c.size, c.base), c.status)
        << c.primitive << ", " << c.size << ", " << c.base;
    EXPECT_EQ(dec.ready, c.status == 0 ? 1 : 0);
  }
  EXPECT_EQ(rsd_setUp(nullptr, 19, 16, 1), RSD_ERR_NULL);
}

TEST(DecoderArguments, RefusesBadCountsBasesAndSymbols) {
  RsDecoder a{};
  ASSERT_EQ(rsd_setUp(&a, 19, 16, 1), 0);
  RsDecoder base14{};
  ASSERT_EQ(rsd_setUp(&base14, 19, 16, 14), 0);
  RsDecoder base15{};
  ASSERT_EQ(rsd_setUp(&base15, 19, 16, 15), 0);
  RsDecoder gf2{};
  ASSERT_EQ(rsd_setUp(&gf2, 3, 2, 0), 0);
  RsDecoder notSetUp{};
  RsDecoder damaged{};
  ASSERT_EQ(rsd_setUp(&damaged, 19, 16, 1), 0);
  damaged.size = 12;  // claims ready, but no field has 12 elements

  struct Case {
    const RsDecoder *dec;
    int32_t totalCount, ecCount;
    int32_t badSymbol;  // written at index 0 when not -1... unless kKeep
    int32_t status;
  };
  constexpr int32_t kKeep = 0;
  const Case cases[] = {
      {&a, 6, 2, kKeep, RSD_VALID},
      {&a, 15, 14, kKeep, RSD_VALID},
      {&a, 16, 2, kKeep, RSD_ERR_COUNT},  // longer than size - 1: not an RS code
      {&a, 6, 0, kKeep, RSD_ERR_COUNT},
      {&a, 6, -1, kKeep, RSD_ERR_COUNT},
      {&a, 6, 6, kKeep, RSD_ERR_COUNT},
      {&a, 6, 7, kKeep, RSD_ERR_COUNT},
      {&a, 0, 0, kKeep, RSD_ERR_COUNT},
      {&a, -6, -2, kKeep, RSD_ERR_COUNT},
      {&a, INT_MAX, 2, kKeep, RSD_ERR_COUNT},
      {&a, INT_MIN, INT_MIN, kKeep, RSD_ERR_COUNT},
      {&a, 6, INT_MAX, kKeep, RSD_ERR_COUNT},
      {&a, 6, INT_MIN, kKeep, RSD_ERR_COUNT},
      {&base14, 6, 2, kKeep, RSD_VALID},
      {&base15, 6, 2, kKeep, RSD_ERR_BASE},  // the root alpha^16 is past the table
      {&base15, 6, 1, kKeep, RSD_VALID},
      {&gf2, 1, 1, kKeep, RSD_ERR_COUNT},  // GF(2) has no code with data and checks
      {&a, 6, 2, -1, RSD_ERR_SYMBOL},
      {&a, 6, 2, 16, RSD_ERR_SYMBOL},
      {&a, 6, 2, INT_MAX, RSD_ERR_SYMBOL},
      {&a, 6, 2, INT_MIN, RSD_ERR_SYMBOL},
      {&notSetUp, 6, 2, kKeep, RSD_ERR_NOT_SET_UP},
      {&damaged, 6, 2, kKeep, RSD_ERR_NOT_SET_UP},
      {nullptr, 6, 2, kKeep, RSD_ERR_NULL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.totalCount << ", " << c.ecCount << ", symbol " << c.badSymbol);
    // Exactly as many symbols as a valid call may read, so that ASan sees any
    // read beyond them; all zeros (a codeword) except the bad symbol.
    const size_t n =
        c.totalCount >= 1 && c.totalCount <= 15 ? static_cast<size_t>(c.totalCount) : 1;
    std::vector<int32_t> word(n, 0);
    if (c.badSymbol != kKeep) word[0] = c.badSymbol;
    const std::vector<int32_t> before = word;
    RsDecodeResult r;
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(rsd_decode(c.dec, word.data(), c.totalCount, c.ecCount, &r), c.status);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(word, before);
    const int32_t encodeStatus = c.status == RSD_VALID ? 0 : c.status;
    EXPECT_EQ(rsd_encode(c.dec, word.data(), c.totalCount, c.ecCount), encodeStatus);
    EXPECT_EQ(word, before);
  }
  int32_t word[6] = {};
  EXPECT_EQ(rsd_decode(&a, nullptr, 6, 2, nullptr), RSD_ERR_NULL);
  EXPECT_EQ(rsd_encode(&a, nullptr, 6, 2), RSD_ERR_NULL);
  EXPECT_EQ(rsd_decode(&a, word, 6, 2, nullptr), RSD_VALID);
}

TEST(DecoderArguments, PacketRefusals) {
  RsDecoder a{}, gf8{}, base15{};
  ASSERT_EQ(rsd_setUp(&a, 19, 16, 1), 0);
  ASSERT_EQ(rsd_setUp(&gf8, 11, 8, 1), 0);
  ASSERT_EQ(rsd_setUp(&base15, 19, 16, 15), 0);
  const RsDecoder notSetUp{};
  const uint8_t msg[2] = {0x12, 0x34};
  struct Case {
    const RsDecoder *dec;
    const uint8_t *message;
    int32_t check;
    int32_t status;
  };
  const Case cases[] = {
      {&a, msg, 0xC3, RSD_VALID},
      {&a, msg, 0xC4, RSD_CORRECTED},
      {&a, msg, -1, RSD_ERR_SYMBOL},
      {&a, msg, 256, RSD_ERR_SYMBOL},
      {&a, msg, INT_MAX, RSD_ERR_SYMBOL},
      {&a, msg, INT_MIN, RSD_ERR_SYMBOL},
      {&gf8, msg, 0, RSD_ERR_SIZE},
      {&base15, msg, 0, RSD_ERR_BASE},
      {&notSetUp, msg, 0, RSD_ERR_NOT_SET_UP},
      {nullptr, msg, 0, RSD_ERR_NULL},
      {&a, nullptr, 0, RSD_ERR_NULL},
  };
  for (const Case &c : cases) {
    RsPacketResult r;
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(rsd_checkPacket(c.dec, c.message, c.check, &r), c.status) << c.check;
    EXPECT_EQ(r.status, c.status);
    if (c.status < 0) {
      EXPECT_EQ(r.nibble, -1);
      if (c.message != nullptr) {
        EXPECT_EQ(r.message[0], 0x12);
        EXPECT_EQ(r.message[1], 0x34);
      }
    }
    if (c.status < 0 && c.status != RSD_ERR_SYMBOL) {
      EXPECT_EQ(rsd_encodePacket(c.dec, c.message), c.status);
    }
  }
  EXPECT_EQ(rsd_checkPacket(&a, msg, 0xC3, nullptr), RSD_ERR_NULL);
  EXPECT_EQ(rsd_encodePacket(&a, msg), 0xC3);
}

// Damaged tables in a record that claims to be ready: results are whatever
// the tables give, but every access stays inside the records (ASan checks).
TEST(DecoderArguments, DamagedTablesStayInBounds) {
  const uint32_t seed = static_cast<uint32_t>(tvk::testing::TestSeed());
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 2000; ++trial) {
    RsDecoder dec{};
    ASSERT_EQ(rsd_setUp(&dec, 19, 16, 1), 0);
    for (int32_t &v : dec.expTable) v = static_cast<int32_t>(rng());
    for (int32_t &v : dec.logTable) v = static_cast<int32_t>(rng());
    dec.generatorBase = static_cast<int32_t>(rng() % 40) - 20;
    int32_t word[15];
    for (int32_t &s : word) s = static_cast<int32_t>(rng() % 16);
    RsDecodeResult r{};
    const int32_t status = rsd_decode(&dec, word, 15, 1 + static_cast<int32_t>(rng() % 14), &r);
    EXPECT_TRUE(status == RSD_VALID || status == RSD_CORRECTED || status == RSD_UNCORRECTABLE ||
                status == RSD_ERR_BASE)
        << "seed " << seed << " trial " << trial;
    EXPECT_GE(r.errorCount, 0);
    EXPECT_LE(r.errorCount, RSD_MAX_ERRORS);
  }
}

// The decoder keeps to its own records: the encoder's process-wide field and
// polynomial records are byte for byte the same after a run of decodes.
TEST(DecoderArguments, LeavesTheEncoderRecordsAlone) {
  gf_genericGF(19, 16, 1);
  const uint8_t probe[2] = {0xA5, 0x5A};
  encode_packet(probe);  // fills the scratch records
  struct Snapshot {
    GenericGF f;
    GenericGFPoly polys[tvk::testing::kEncoderRecordCount];
  };
  auto take = [] {
    Snapshot s;
    std::memcpy(&s.f, &field, sizeof field);
    for (int i = 0; i < tvk::testing::kEncoderRecordCount; ++i) {
      std::memcpy(&s.polys[i], tvk::testing::encoder_record(i), sizeof(GenericGFPoly));
    }
    return s;
  };
  const Snapshot before = take();
  RsDecoder dec{};
  ASSERT_EQ(rsd_setUp(&dec, 25, 16, 0), 0);
  int32_t word[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0, 0, 0};
  ASSERT_EQ(rsd_encode(&dec, word, 15, 4), 0);
  word[3] ^= 9;
  EXPECT_EQ(rsd_decode(&dec, word, 15, 4, nullptr), RSD_CORRECTED);
  RsPacketResult r{};
  ASSERT_EQ(rsd_setUp(&dec, 19, 16, 0), 0);
  EXPECT_EQ(rsd_checkPacket(&dec, probe, 0x00, &r), RSD_UNCORRECTABLE);
  const Snapshot after = take();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

}  // namespace
