// Calls outside the documented limits: each stays inside its records, ends,
// and gives the documented result. Run under the sanitizers in CI.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "rs/internal/field_access.h"
#include "test_support.h"
#include "tvk/rs_encoder.h"

using tvk::testing::coefficients;
using tvk::testing::raw_poly;
using V = std::vector<int32_t>;

namespace {

// Values on both sides of 0, 16 and 32, plus the ends of int32_t, where an unchecked index or a
// plain addition would go out of range.
const int32_t kWild[] = {INT_MIN, INT_MIN + 1, -100000, -17,  -16,         -2,     -1,
                         0,       1,           2,       3,    5,           15,     16,
                         17,      31,          32,      1000, INT_MAX - 1, INT_MAX};

// The loops discard their results: any value will do as long as each call returns and stays inside
// the tables. The exact results are checked only after a proper set-up.
TEST(OutOfLimitsTest, ElementOperationsOnAnyArgument) {
  for (int32_t size : kWild) {
    for (int32_t primitive : {INT_MIN, -1, 0, 19, 25, INT_MAX}) {
      gf_genericGF(primitive, size, 1);
      for (int32_t a : kWild) {
        (void)gf_exp(a);
        (void)gf_log(a);
        (void)gf_inverse(a);
        for (int32_t b : kWild) (void)gf_multiply(a, b);
      }
    }
  }
  gf_genericGF(19, 16, 1);
  // An element outside the table has its log read as 0, which is also the log of 1. That is why 3
  // * 99 gives the same as 3 * 1.
  struct Case {
    const char *what;
    int32_t got, want;
  } cases[] = {
      {"exp(16) is outside the table", gf_exp(16), 0},
      {"exp(-1)", gf_exp(-1), 0},
      {"log(16)", gf_log(16), 0},
      {"log(INT_MIN)", gf_log(INT_MIN), 0},
      {"multiply by an element outside the table", gf_multiply(3, 99), gf_multiply(3, 1)},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  gf_genericGF(19, 1, 1);
  EXPECT_EQ(gf_multiply(1, 1), 0) << "no reduction modulo size-1 = 0";
}

TEST(OutOfLimitsTest, PolynomialOperationsClampAndRefuse) {
  gf_genericGF(19, 16, 1);
  // The refused calls below share this record, so one comparison after the loop shows that none of
  // them wrote to it.
  GenericGFPoly out = raw_poly({6}, 1);
  const GenericGFPoly out_before = out;
  const V sixteen(16, 3);

  // The lambdas run while the array is being initialised, so every call has been made before the
  // first expectation is checked.
  struct Case {
    const char *what;
    int32_t got, want;
  } cases[] = {
      {"monomial of degree 16 is refused", gf_buildMonomial(16, 1, &out), 0},
      {"monomial of degree INT_MAX", gf_buildMonomial(INT_MAX, 1, &out), 0},
      {"count + degree > 16",
       [&] {
         // 3 coefficients shifted by 14 need 17 places, one more than a record has.
         GenericGFPoly p = tvk::testing::poly({1, 2, 3});
         return poly_multiplyByMonomial(&p, 14, 2, &out);
       }(),
       0},
      {"degree INT_MAX",
       [&] {
         // Here count + degree would itself overflow int32_t, so the limit has to be tested
         // without forming that sum.
         GenericGFPoly p = tvk::testing::poly({1});
         return poly_multiplyByMonomial(&p, INT_MAX, 2, &out);
       }(),
       0},
      {"coefficient beyond the degree",
       [] {
         GenericGFPoly p = tvk::testing::poly({1, 2});
         return poly_getCoefficient(&p, 5) + poly_getCoefficient(&p, -1) +
                poly_getCoefficient(&p, INT_MIN);
       }(),
       0},
      {"empty record at 0",
       [] {
         GenericGFPoly p = tvk::testing::poly({});
         return poly_evaluateAt(&p, 0);
       }(),
       0},
      {"count read clamped",
       [] {
         // A count of 1000 is read as the capacity 16, hence degree 15.
         GenericGFPoly p = raw_poly(V(16, 1), 1000);
         return poly_getDegree(&p);
       }(),
       15},
      {"negative count read as 0",
       [] {
         GenericGFPoly p = raw_poly({4}, INT_MIN);
         return poly_getDegree(&p);
       }(),
       -1},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(std::memcmp(&out, &out_before, sizeof(out)), 0) << "refusals write nothing";

  GenericGFPoly built;
  // The count is clamped to 16 before the source is read, and the source has exactly 16 entries.
  poly_genericGFPoly(sixteen.data(), INT_MAX, &built);
  EXPECT_EQ(built.coefficientCount, 16);
  poly_genericGFPoly(sixteen.data(), -5, &built);
  EXPECT_EQ(built.coefficientCount, 0);

  // Overlapping source and destination: the source is read in full first.
  GenericGFPoly overlap = raw_poly({0, 0, 7, 8}, 4);
  // Dropping the two leading zeros moves 7 and 8 to the front of the same array, so clearing the
  // destination first would lose them.
  poly_genericGFPoly(overlap.coefficients, overlap.coefficientCount, &overlap);
  EXPECT_EQ(coefficients(overlap), (V{7, 8}));

  // A product that no record can hold.
  GenericGFPoly big = raw_poly(sixteen, 16), linear = tvk::testing::poly({1, 1});
  // The product would need 16 + 2 - 1 = 17 coefficients. The refusal returns `zero`, the same
  // pointer as for a zero operand, and must leave the previous product alone.
  const GenericGFPoly product_before = tmpPoly_multiply;
  EXPECT_EQ(poly_multiply(&big, &linear), &zero);
  EXPECT_EQ(std::memcmp(&tmpPoly_multiply, &product_before, sizeof(tmpPoly_multiply)), 0);

  // Division with the quotient record as an operand is refused.
  GenericGFPoly *result[2] = {nullptr, nullptr};
  // poly_divide builds its quotient in this record, so an operand stored here would be overwritten
  // while still in use. Both operand positions are tried.
  tmpPoly_buildMonomial = tvk::testing::poly({1, 2, 3});
  GenericGFPoly divisor = tvk::testing::poly({1, 1});
  EXPECT_EQ(poly_divide(&tmpPoly_buildMonomial, &divisor, result), 0);
  EXPECT_EQ(poly_divide(&divisor, &tmpPoly_buildMonomial, result), 0);
  EXPECT_EQ(result[0], nullptr);
}

TEST(OutOfLimitsTest, DivisionBeforeSetUpRefusesAtTheZeroFactor) {
  tvk::testing::reset_to_load_state();
  GenericGFPoly dividend = tvk::testing::poly({1, 2, 3}), divisor = tvk::testing::poly({1, 1});
  const GenericGFPoly dividend_before = dividend;
  GenericGFPoly *result[2] = {nullptr, nullptr};
  // The 9 is a mark. A division refused at its first step has already emptied the quotient record,
  // while the dividend and the result pointers stay as they were.
  tmpPoly_buildMonomial = tvk::testing::poly({9});
  // With empty tables the inverse of the divisor's leading coefficient is 0, so the first factor
  // is 0 and no step could shorten the dividend.
  EXPECT_EQ(poly_divide(&dividend, &divisor, result), 0);
  EXPECT_EQ(result[0], nullptr);
  EXPECT_EQ(std::memcmp(&dividend, &dividend_before, sizeof(dividend)), 0);
  EXPECT_EQ(tmpPoly_buildMonomial.coefficientCount, 0) << "a copy of the still empty zero";
}

TEST(OutOfLimitsTest, EncoderCountsAndDegreesOutsideTheLimits) {
  gf_genericGF(19, 16, 1);
  for (int32_t degree : kWild) {
    GenericGFPoly *g = buildGenerator(degree);
    // The returned pointer tells the outcomes apart: tmpPoly_multiply holds a product,
    // tmpPoly_build the constant 1, and `zero` means that the generator does not fit. Degree 16
    // would need 17 coefficients.
    ASSERT_TRUE(g == &tmpPoly_build || g == &tmpPoly_multiply || g == &zero) << degree;
  }
  EXPECT_EQ(buildGenerator(16), &zero) << "no record holds a degree-16 generator";

  int32_t symbols[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1};
  int32_t before[16];
  std::memcpy(before, symbols, sizeof(symbols));
  for (int32_t total : kWild) {
    for (int32_t ec : kWild) {
      // These pairs could be accepted and would then write check symbols, which would spoil the
      // comparison with `before`. The pairs that remain must all be refused.
      if (total <= 16 && total >= 1 && ec >= 1 && ec < total) continue;  // a real encode
      // Pass a one-past array so that totals of at most 16 stay inside it.
      ASSERT_EQ(encode(symbols, total, ec), 0) << total << "," << ec;
      ASSERT_EQ(std::memcmp(symbols, before, sizeof(symbols)), 0);
    }
  }
  const uint8_t message[2] = {0x12, 0x34};
  for (int32_t total : kWild) {
    // Some of these pairs are within the limits and some are not, so only the return of each call
    // matters here. The refusals with a fixed result follow.
    for (int32_t ec : kWild) (void)encode_msg(message, total, ec);
  }
  EXPECT_EQ(encode_msg(message, 7, 2), 0) << "the packet buffer holds six symbols";
  EXPECT_EQ(encode_msg(message, 16, 2), 0);

  // Data symbols outside the field and roots beyond the written powers.
  int32_t wide[6] = {1, 16, 3, 4, 9, 9};
  // 16 is one above the largest element, 15. The 9s mark the two check places, and a refused call
  // must leave them.
  EXPECT_EQ(encode(wide, 6, 2), 0);
  EXPECT_EQ(wide[4], 9);
  int32_t negative[6] = {1, -1, 3, 4, 9, 9};
  EXPECT_EQ(encode(negative, 6, 2), 0);
  // Two check symbols from base 15 need the roots alpha^15 and alpha^16, but the power table ends
  // at index 15.
  gf_genericGF(19, 16, 15);
  int32_t data[6] = {1, 2, 3, 4, 9, 9};
  EXPECT_EQ(encode(data, 6, 2), 0) << "the root alpha^16 was not written by the set-up";
  EXPECT_EQ(data[4], 9);
}

TEST(OutOfLimitsTest, FieldsThatAreNotPrimitiveSetUpsAreRefused) {
  // Every polynomial of the right degree, and some of no sense: encode ends and
  // refuses exactly when the tables are not those of a primitive polynomial.
  const uint8_t message[2] = {0xA5, 0x5A};
  // Counting both outcomes guards against a loop that passes because one branch was never taken.
  int refused = 0, encoded = 0;
  for (int32_t size : {2, 4, 8, 16, 3, 12, 0, -4, 32}) {
    // For a positive size this covers size to 2 * size - 1, the polynomials whose top bit matches
    // the size, with a few values beyond each end.
    for (int32_t primitive = -2; primitive < 2 * (size > 0 ? size : 2) + 2; ++primitive) {
      for (int32_t base : {0, 1}) {
        gf_genericGF(primitive, size, base);
        // The data symbol 4 is not an element of a field of 2 or 4 elements, so those sizes are
        // refused even with a primitive polynomial. That is the reason for the `size < 8` test
        // below.
        int32_t symbols[6] = {1, 2, 3, 4, 7, 7};
        const int32_t result = encode(symbols, 6, 2);
        const bool primitive_setup = tvk::rs::internal::field_is_primitive_setup();
        if (!primitive_setup || size < 8) {
          ASSERT_EQ(result, 0) << primitive << "/" << size;
          ASSERT_EQ(symbols[4], 7);
          ASSERT_EQ(symbols[5], 7);
          ++refused;
        } else {
          ASSERT_EQ(result, 1) << primitive << "/" << size;
          ++encoded;
        }
        (void)encode_packet(message);
        int32_t longer[16] = {};
        (void)encode(longer, 16, 5);
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(encoded, 0);
  // x^4 + x^3 + x^2 + x + 1 divides x^5 - 1: not primitive.
  gf_genericGF(31, 16, 1);
  // The powers run 1, 2, 4, 8, 15 and then 30 ^ 31 = 1, so only 5 of the 15 nonzero elements are
  // ever reached.
  EXPECT_FALSE(tvk::rs::internal::field_is_primitive_setup());
  EXPECT_EQ(encode_packet(message), 0);
}

TEST(OutOfLimitsTest, OverwrittenZeroRecordNeitherHangsNorCorruptsADivision) {
  gf_genericGF(19, 16, 1);
  GenericGFPoly seven_x3;
  ASSERT_EQ(gf_buildMonomial(3, 7, &seven_x3), 1);
  zero = seven_x3;  // `zero` is an ordinary record: a caller may overwrite it
  EXPECT_EQ(buildGenerator(INT_MAX), &zero) << "ends at once: no record holds the generator";

  // x^2 / (x + 2): the quotient starts from a zero of the division's own.
  GenericGFPoly dividend = tvk::testing::poly({1, 0, 0}), divisor = tvk::testing::poly({1, 2});
  GenericGFPoly *result[2];
  // x^2 plus x * (x + 2) leaves 2x, and 2x plus 2 * (x + 2) leaves 4. So the quotient is x + 2 and
  // the remainder 4, whatever `zero` holds.
  ASSERT_EQ(poly_divide(&dividend, &divisor, result), 1);
  EXPECT_EQ(result[0], &tmpPoly_buildMonomial);
  EXPECT_EQ(result[1], &dividend);
  EXPECT_EQ(coefficients(tmpPoly_buildMonomial), (V{1, 2}));
  EXPECT_EQ(coefficients(dividend), (V{4}));
  EXPECT_EQ(coefficients(zero), (V{7, 0, 0, 0})) << "the overwritten zero is not written";

  // The overwritten record itself as the dividend.
  zero = tvk::testing::poly({1});
  GenericGFPoly constant_one = tvk::testing::poly({1});
  ASSERT_EQ(poly_divide(&zero, &constant_one, result), 1);
  EXPECT_EQ(result[1], &zero);
  // The remainder lands in the dividend's record, so this division turns `zero` back into the zero
  // polynomial.
  EXPECT_EQ(coefficients(zero), (V{0}));
  EXPECT_EQ(coefficients(tmpPoly_buildMonomial), (V{1}));
}

// Divisions over tables a caller has written. Each case once made a step whose
// term matched the remainder's leading coefficient but not its degree, so the
// remainder never shrank and the division never returned.
TEST(OutOfLimitsTest, DivisionEndsOverCallerWrittenTables) {
  // With log 1 = -1 and size 4, 1 * 1 looks up (-1 - 1) % 3 = -2 and reads 0, while 2 * 1 looks up
  // (1 - 1) % 3 = 0 and reads 1. The product [0, 1] then loses its leading zero and with it a
  // degree.
  struct Case {
    const char *what;
    int32_t primitive, size, base;  // the set-up before the write
    int table_entry;                // 0..31: expTable then logTable
    int32_t value;
    V dividend, divisor;
  } cases[] = {
      {"log 1 = -1 makes 1 * 1 = 0: the term [1, 2] * 1 comes out as [1]",
       13,
       4,
       5,
       16 + 1,
       -1,
       {1, 2},
       {1, 2}},
      {"the same tables, a longer dividend", 13, 4, 5, 16 + 1, -1, {1, 2, 3, 1}, {1, 2}},
  };
  for (const Case &c : cases) {
    // The order matters: the inverse of 1 reads index 3 - (-1) = 4, which the smaller set-up does
    // not write, so it finds the 3 left by this one.
    gf_genericGF(19, 16, 1);  // leaves expTable[4..15] that the 4-element set-up keeps
    gf_genericGF(c.primitive, c.size, c.base);
    (c.table_entry < 16 ? field.expTable : field.logTable)[c.table_entry % 16] = c.value;
    GenericGFPoly dividend = tvk::testing::poly(c.dividend),
                  divisor = tvk::testing::poly(c.divisor);
    GenericGFPoly *result[2] = {nullptr, nullptr};
    // The division must give up with 0 as soon as a step fails to lower the degree, and must not
    // hand out a half-made quotient.
    EXPECT_EQ(poly_divide(&dividend, &divisor, result), 0) << c.what;
    EXPECT_EQ(result[0], nullptr) << c.what;
  }

  // Every single table entry written with a few values, under a primitive and a
  // non-primitive set-up: every division and every encode returns.
  const V dividends[] = {{1, 2}, {1, 2, 3, 1}, {7, 0, 0, 5, 1}, {3, 1, 2, 0, 0, 0, 0, 0, 9}};
  const V divisors[] = {{1, 2}, {1}, {2, 3, 1}, {15, 1, 1, 1}};
  // 19 and 11 are primitive for their sizes. 13 with size 4 gives the powers 1, 2, 1, 2 and never
  // reaches 3, and 31 with size 16 repeats after five powers.
  const int32_t setups[][2] = {{19, 16}, {13, 4}, {11, 8}, {31, 16}};
  for (const auto &setup : setups) {
    for (int entry = 0; entry < 32; ++entry) {
      for (int32_t value : {-1, 0, 1, 2, 5, 15, 16}) {
        // The 16-element set-up comes first to restore the entries a smaller one skips.
        // logTable[0] is the exception: no set-up writes it, so a value put there stays for later
        // rounds.
        gf_genericGF(19, 16, 1);
        gf_genericGF(setup[0], setup[1], 1);
        (entry < 16 ? field.expTable : field.logTable)[entry % 16] = value;
        for (const V &a : dividends) {
          for (const V &b : divisors) {
            // Both operands are built anew each time because a division leaves its remainder in
            // the dividend. Success and refusal are both acceptable here.
            GenericGFPoly dividend = tvk::testing::poly(a), divisor = tvk::testing::poly(b);
            GenericGFPoly *result[2];
            (void)poly_divide(&dividend, &divisor, result);
          }
        }
        int32_t symbols[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        (void)encode(symbols, 16, 4);
        const uint8_t message[2] = {0x12, 0x34};
        (void)encode_packet(message);
      }
    }
  }
}

TEST(OutOfLimitsTest, TablesOverwrittenAfterASetUpStayInBounds) {
  const int32_t garbage[] = {INT_MIN, -1, 16, 255, INT_MAX, 7};
  for (int32_t value : garbage) {
    gf_genericGF(19, 16, 1);
    // Spoils every third power and every odd log, so lookups meet bad values next to good ones and
    // one bad result can become the index of the next lookup.
    for (int i = 0; i < 16; i += 3) field.expTable[i] = value;
    for (int i = 1; i < 16; i += 2) field.logTable[i] = value;
    int32_t symbols[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    (void)encode(symbols, 16, 4);
    (void)encode(symbols, 6, 2);
    const uint8_t message[2] = {0xFF, 0xEE};
    (void)encode_packet(message);
    (void)buildGenerator(15);
  }
  gf_genericGF(19, 16, 1);
  // The tables still describe 16 elements, for example expTable[3] = 8, which an 8-element field
  // does not have. The encoder has to notice the change although no set-up ran in between.
  field.size = 8;  // no longer what the set-up found
  int32_t symbols[6] = {1, 2, 3, 4, 9, 9};
  EXPECT_EQ(encode(symbols, 6, 2), 0);
  EXPECT_EQ(symbols[4], 9);
}

}  // namespace
