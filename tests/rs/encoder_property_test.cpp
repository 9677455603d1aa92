// Properties of the encoder checked against arithmetic of the tests' own: a
// codeword is a multiple of the generator, so it is zero at every root.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "support/dependency.h"
#include "support/seed.h"
#include "test_support.h"
#include "tvk/rs_encoder.h"

#ifdef TVK_HAVE_LIBFEC
extern "C" {
#include <fec.h>
}
#endif

using V = std::vector<int32_t>;

namespace {

struct FieldCase {
  int32_t primitive, size;
};
// The primitive polynomial is written as bits, so 19 is 10011, x^4 + x + 1. Sizes 8 and 16 each
// appear with both of their primitive polynomials.
const FieldCase kFields[] = {{7, 4}, {11, 8}, {13, 8}, {19, 16}, {25, 16}};

// Roots alpha^base .. alpha^(base+ec-1) of the generator, by the tests' own
// arithmetic.
void expect_zero_at_roots(const tvk::testing::ReferenceField &ref, const V &codeword, int32_t base,
                          int32_t ec, const char *what) {
  // The ASSERT leaves only this helper, not the calling test, so a caller that must stop has to
  // ask HasFatalFailure().
  for (int32_t k = base; k < base + ec; ++k) {
    ASSERT_EQ(ref.evaluate(codeword, ref.power_of_alpha(k)), 0)
        << what << ": root alpha^" << k << " of base " << base << ", ec " << ec;
  }
}

TEST(EncoderPropertyTest, CodewordsVanishAtTheGeneratorRoots) {
  std::mt19937 rng(static_cast<uint32_t>(tvk::testing::TestSeed()));
  for (const FieldCase &f : kFields) {
    const tvk::testing::ReferenceField ref{f.primitive, f.size};
    // Alpha has order size - 1, so longer codewords would repeat root positions; size 8 gives
    // totals up to 7.
    const int32_t max_total = f.size - 1 < 16 ? f.size - 1 : 16;
    for (int32_t base = 0; base < f.size; ++base) {
      // encode has no field argument: it works with the field and first root set here, so this
      // call must precede it.
      gf_genericGF(f.primitive, f.size, base);
      // At least one data symbol remains, and the highest root exponent stays within size - 1:
      // with size 4, base 3 allows only ec = 1.
      for (int32_t ec = 1; ec < max_total && base + ec - 1 <= f.size - 1; ++ec) {
        for (int32_t total = ec + 1; total <= max_total; ++total) {
          for (int trial = 0; trial < 8; ++trial) {
            V symbols(total, 0);
            for (int32_t i = 0; i < total - ec; ++i) {
              symbols[i] = static_cast<int32_t>(rng() % static_cast<uint32_t>(f.size));
            }
            // Trial 0 forces all-zero data, where the checks must come out zero too. It follows
            // the random draws, so the sequence for later trials does not shift.
            if (trial == 0) std::fill(symbols.begin(), symbols.end() - ec, 0);
            const V data(symbols.begin(), symbols.end() - ec);
            ASSERT_EQ(encode(symbols.data(), total, ec), 1);
            ASSERT_EQ(V(symbols.begin(), symbols.end() - ec), data) << "data are only read";
            expect_zero_at_roots(ref, symbols, base, ec, "encode");
            // Re-encoding a codeword gives the same checks.
            V again = symbols;
            // The check positions now hold the old checks instead of zeros, so equality also shows
            // that their former content does not enter the result.
            ASSERT_EQ(encode(again.data(), total, ec), 1);
            ASSERT_EQ(again, symbols);
          }
        }
      }
    }
  }
}

TEST(EncoderPropertyTest, EveryPacketInSetUpsAAndB) {
  const tvk::testing::ReferenceField ref{19, 16};
  for (int32_t base : {1, 0}) {
    gf_genericGF(19, 16, base);
    for (int m = 0; m < 65536; ++m) {
      const uint8_t message[2] = {static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m & 0xFF)};
      const int32_t check = encode_packet(message);
      ASSERT_GE(check, 0);
      ASSERT_LE(check, 255);
      // The symbols are nibbles, high one first: message 12 34 in set-up A has check 0xC3 and
      // becomes 1, 2, 3, 4, 12, 3.
      const V codeword = {message[0] >> 4, message[0] & 15, message[1] >> 4,
                          message[1] & 15, check >> 4,      check & 15};
      expect_zero_at_roots(ref, codeword, base, 2, "encode_packet");
      // Without this test the loop would go on after a failed root check and could report
      // thousands of messages.
      if (HasFatalFailure()) {
        std::printf("message %04X\n", m);
        return;
      }
    }
  }
}

// A second opinion: libfec's encoder gives the same parity for every packet
// and for longer codes.
TEST(EncoderPropertyTest, AgreesWithLibfec) {
#ifndef TVK_HAVE_LIBFEC
  TVK_REQUIRE_DEPENDENCY(false, "libfec: install libfec-dev");
#else
  for (int32_t base : {1, 0, 3}) {
    gf_genericGF(19, 16, base);
    for (int32_t ec : {2, 4, 6}) {
      const int32_t total = 15;
      // 0x13 is the same polynomial as 19, and the last argument, the padding, is 0 because 15
      // symbols fill the code.
      void *rs = init_rs_int(4, 0x13, base, 1, ec, 15 - total);
      ASSERT_NE(rs, nullptr);
      std::mt19937 rng(static_cast<uint32_t>(tvk::testing::TestSeed(base * 100 + ec)));
      for (int trial = 0; trial < 2000; ++trial) {
        V symbols(total, 0);
        unsigned data[16] = {};
        unsigned parity[16] = {};
        for (int32_t i = 0; i < total - ec; ++i) {
          symbols[i] = static_cast<int32_t>(rng() % 16);
          data[i] = static_cast<unsigned>(symbols[i]);
        }
        ASSERT_EQ(encode(symbols.data(), total, ec), 1);
        encode_rs_int(rs, data, parity);
        // libfec returns parity in a separate array, while encode writes it behind the data, so
        // parity[0] is compared with symbols[total - ec].
        for (int32_t j = 0; j < ec; ++j)
          ASSERT_EQ(static_cast<unsigned>(symbols[total - ec + j]), parity[j]) << trial;
      }
      free_rs_int(rs);
    }
  }
#endif
}

}  // namespace
