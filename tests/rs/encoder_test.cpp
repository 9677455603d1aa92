// Generator polynomials, the systematic encoder and the packet encoder, with
// the scratch records each leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_support.h"
#include "tvk/rs_encoder.h"

using tvk::testing::coefficients;
using tvk::testing::reset_to_load_state;
using tvk::testing::same_record;
using V = std::vector<int32_t>;

namespace {

// The last argument is the exponent of the first root. With alpha = 2, A's degree 2 generator is
// (x + 2)(x + 4) = x^2 + 6x + 8, and B's is (x + 1)(x + 2) = x^2 + 3x + 2.
void set_up_a() { gf_genericGF(19, 16, 1); }
void set_up_b() { gf_genericGF(19, 16, 0); }

TEST(GeneratorTest, KnownGenerators) {
  struct Case {
    void (*set_up)();
    int32_t degree;
    V want;
  } cases[] = {
      {set_up_a, 1, {1, 2}},          {set_up_a, 2, {1, 6, 8}},
      {set_up_a, 3, {1, 14, 13, 12}}, {set_up_a, 4, {1, 13, 12, 8, 7}},
      {set_up_b, 1, {1, 1}},          {set_up_b, 2, {1, 3, 2}},
      {set_up_b, 3, {1, 7, 14, 8}},   {set_up_b, 4, {1, 15, 3, 1, 12}},
  };
  for (const Case &c : cases) {
    c.set_up();
    GenericGFPoly *g = buildGenerator(c.degree);
    // The result is a shared scratch record, not a fresh object, so its coefficients have to be
    // read before the next build overwrites them.
    EXPECT_EQ(g, &tmpPoly_multiply);
    EXPECT_EQ(coefficients(*g), c.want) << "degree " << c.degree;
    EXPECT_EQ(coefficients(tmpPoly_build), (V{1}));
  }
  // Fifteen consecutive powers of alpha cover the whole cycle wherever they start, so both set-ups
  // must give the same polynomial.
  for (auto set_up : {set_up_a, set_up_b}) {
    set_up();
    V all_roots(16, 0);
    all_roots[0] = all_roots[15] = 1;  // x^15 + 1: every nonzero element is a root
    EXPECT_EQ(coefficients(*buildGenerator(15)), all_roots);
  }
}

TEST(GeneratorTest, DegreeBelowOneIsTheConstantOne) {
  set_up_a();
  for (int32_t degree : {0, -3}) {
    // Filling all 16 places with 5 makes the zero checks below meaningful: they pass only if the
    // call clears the places behind the constant as well.
    tmpPoly_build = tvk::testing::raw_poly(V(16, 5), 16);
    EXPECT_EQ(buildGenerator(degree), &tmpPoly_build);
    EXPECT_EQ(coefficients(tmpPoly_build), (V{1}));
    for (int i = 1; i < 16; ++i) EXPECT_EQ(tmpPoly_build.coefficients[i], 0);
  }
}

// total counts data and checks together, and the checks replace the last ec symbols. In the short
// remainder case, x^3 + 11x^2 leaves just the constant 2, so the first check position needs an
// explicit 0. In the last case the generator is x^15 + 1, so 5x^15 leaves 5 and only the final
// check is nonzero.
TEST(EncodeTest, CodewordsAndCheckPositions) {
  struct Case {
    void (*set_up)();
    V symbols;
    int32_t total, ec;
    V want;
  } cases[] = {
      {set_up_a, {1, 2, 3, 4, 0, 0}, 6, 2, {1, 2, 3, 4, 12, 3}},
      {set_up_a, {0, 0, 1, 11, 0, 0}, 6, 2, {0, 0, 1, 11, 0, 2}},  // short remainder
      {set_up_a, {0, 0, 0, 1, 9, 9}, 6, 2, {0, 0, 0, 1, 6, 8}},    // old checks overwritten
      {set_up_a, {0, 0, 0, 0, 7, 7}, 6, 2, {0, 0, 0, 0, 0, 0}},    // all-zero data
      {set_up_a,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0, 0, 0},
       15,
       4,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 10, 14, 6}},
      {set_up_b,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0, 0, 0},
       15,
       4,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 3, 3, 12, 12}},
      {set_up_a,
       {5, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
       16,
       15,
       {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
  };
  for (const Case &c : cases) {
    c.set_up();
    V symbols = c.symbols;
    EXPECT_EQ(encode(symbols.data(), c.total, c.ec), 1);
    EXPECT_EQ(symbols, c.want);
  }
  EXPECT_EQ(coefficients(tmpPoly_buildMonomial), (V{5})) << "quotient of the last case";
}

TEST(EncodeTest, RefusalsLeaveTheSymbolsUnchanged) {
  // No checks, no room for data, a negative count and more checks than symbols must all return 0
  // before anything is written to the caller's array.
  struct Case {
    int32_t total, ec;
  } cases[] = {{6, 0}, {6, 6}, {3, -1}, {6, 7}};
  set_up_a();
  for (const Case &c : cases) {
    V symbols = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(encode(symbols.data(), c.total, c.ec), 0) << c.total << "," << c.ec;
    EXPECT_EQ(symbols, (V{1, 2, 3, 4, 5, 6}));
  }
}

TEST(EncodeTest, ScratchRecordsAfterEachOperation) {
  set_up_a();
  const GenericGFPoly zero_before = zero, one_before = one;
  // Recognizable values go into two records that encode is expected to leave alone; the
  // comparisons at the end would reveal a write to them.
  tmpPoly_multiplyByMonomial = tvk::testing::raw_poly({7}, 1);
  tmpPoly_t = tvk::testing::raw_poly({8}, 1);
  const GenericGFPoly mbm_before = tmpPoly_multiplyByMonomial, t_before = tmpPoly_t;

  V symbols = {1, 2, 3, 4, 0, 0};
  ASSERT_EQ(encode(symbols.data(), 6, 2), 1);
  EXPECT_EQ(coefficients(tmpPoly_build), (V{1}));
  EXPECT_EQ(coefficients(tmpPoly_multiply), (V{1, 6, 8}));
  // Quotient of (x^3 + 2x^2 + 3x + 4) x^2 by x^2 + 6x + 8.
  GenericGFPoly shifted, generator = tvk::testing::poly({1, 6, 8}), *result[2];
  const V shifted_values = {1, 2, 3, 4, 0, 0};
  poly_genericGFPoly(shifted_values.data(), 6, &shifted);
  // The quotient is copied before poly_divide runs, so the comparison below does not depend on
  // whether that call reuses the record.
  const GenericGFPoly quotient = tmpPoly_buildMonomial;
  ASSERT_EQ(poly_divide(&shifted, &generator, result), 1);
  EXPECT_TRUE(same_record(quotient, *result[0]));
  // The division works in place: the dividend ends up as the remainder, whose coefficients 12 and
  // 3 are the checks encode gives for this data.
  EXPECT_EQ(coefficients(shifted), (V{12, 3}));

  // All-zero data make no division step: the quotient record keeps its value.
  ASSERT_EQ(encode(symbols.data(), 6, 2), 1);
  const GenericGFPoly kept = tmpPoly_buildMonomial;
  V zeros = {0, 0, 0, 0, 5, 5};
  ASSERT_EQ(encode(zeros.data(), 6, 2), 1);
  EXPECT_TRUE(same_record(tmpPoly_buildMonomial, kept));

  // A negative check count is found after the generator is rebuilt.
  tmpPoly_build = tvk::testing::raw_poly({4, 4}, 2);
  EXPECT_EQ(encode(symbols.data(), 3, -1), 0);
  EXPECT_EQ(coefficients(tmpPoly_build), (V{1}));

  EXPECT_TRUE(same_record(zero, zero_before));
  EXPECT_TRUE(same_record(one, one_before));
  EXPECT_TRUE(same_record(tmpPoly_multiplyByMonomial, mbm_before));
  EXPECT_TRUE(same_record(tmpPoly_t, t_before));
}

TEST(PacketTest, CheckValues) {
  struct Case {
    uint8_t message[2];
    // A check value packs two check symbols, the first in the high nibble: 12 and 3 give 0xC3. For
    // 00 1B the checks are 0 and 2, hence plain 2.
    int32_t a, b;  // check value in set-up A, in set-up B
  } cases[] = {
      {{0x00, 0x00}, 0, 0},       {{0xFF, 0xFF}, 0xA9, 0xBB}, {{0x12, 0x34}, 0xC3, 0x40},
      {{0x01, 0x00}, 0x11, 0xFE}, {{0x00, 0x01}, 0x68, 0x32}, {{0xA5, 0x5A}, 0x97, 0x22},
      {{0x80, 0x00}, 0xDC, 0xA2}, {{0x00, 0x1B}, 2, -1},
  };
  for (const Case &c : cases) {
    set_up_a();
    EXPECT_EQ(encode_packet(c.message), c.a) << int{c.message[0]} << "," << int{c.message[1]};
    // A real check value lies in 0 to 255, so -1 can mark a row with no expectation for set-up B.
    if (c.b < 0) continue;
    set_up_b();
    EXPECT_EQ(encode_packet(c.message), c.b) << int{c.message[0]} << "," << int{c.message[1]};
  }
}

// The expected values pack symbols 4 and 5, whatever the counts make of them. With 6 and 3 the
// checks are 9, 4, 1 and only the last two show, 0x41 = 65; with 5 and 1 the single check 4 lands
// in the high nibble, giving 64.
TEST(PacketTest, OtherCountsReadWhatTheBufferHolds) {
  struct Case {
    int32_t total, ec, want;
  } cases[] = {{6, 2, 195}, {6, 1, 8}, {6, 3, 65}, {6, 4, 107}, {6, 5, 33},
               {5, 1, 64},  {5, 2, 0}, {4, 2, 0},  {6, 0, 0},   {6, 6, 0}};
  set_up_a();
  const uint8_t message[2] = {0x12, 0x34};
  for (const Case &c : cases) {
    EXPECT_EQ(encode_msg(message, c.total, c.ec), c.want) << c.total << "," << c.ec;
  }
}

TEST(PacketTest, BeforeAnySetUp) {
  // The field set-up is global and earlier tests may have left one, so it has to be undone first.
  // This test ends without a set-up, which is why the others here each make their own.
  reset_to_load_state();
  EXPECT_EQ(buildGenerator(1), &tmpPoly_multiply);
  EXPECT_EQ(coefficients(tmpPoly_multiply), (V{0}));
  for (int32_t degree = 2; degree <= 15; ++degree) {
    EXPECT_EQ(buildGenerator(degree), &zero);
    EXPECT_EQ(zero.coefficientCount, 0);
  }
  V symbols = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(encode(symbols.data(), 6, 2), 0);
  EXPECT_EQ(symbols, (V{1, 2, 3, 4, 5, 6}));
  for (int m = 0; m < 65536; m += 97) {
    const uint8_t message[2] = {static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)};
    // Here 0 stands for no encoding, yet it is also the proper check value of message 00 00, so a
    // caller cannot tell the two apart by the result.
    ASSERT_EQ(encode_packet(message), 0) << m;
  }
}

}  // namespace
