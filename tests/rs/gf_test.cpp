// The field record, its set-up and element arithmetic.
#include "tvk/gf.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

using tvk::testing::coefficients;
using tvk::testing::reset_to_load_state;

namespace {

// Copies the array, so a table kept from one set-up can be compared after the next one has written
// over `field`.
std::vector<int32_t> exp_table() { return {field.expTable, field.expTable + 16}; }
std::vector<int32_t> log_table() { return {field.logTable, field.logTable + 16}; }

TEST(FieldTest, BeforeSetUpEverythingReadsZero) {
  reset_to_load_state();
  for (int32_t a = 1; a < 16; ++a) {
    EXPECT_EQ(gf_exp(a), 0);
    // With size and logs still 0 the inverse looks up index 0 - 1 - 0 = -1, which is why it reads
    // as 0.
    EXPECT_EQ(gf_log(a), 0);
    EXPECT_EQ(gf_inverse(a), 0) << "index outside the table reads as 0";
    for (int32_t b = 0; b < 16; ++b) EXPECT_EQ(gf_multiply(a, b), 0);
  }
  EXPECT_EQ(gf_log(0), -10);
  GenericGFPoly out = tvk::testing::raw_poly({9, 9}, 2);
  EXPECT_EQ(gf_buildMonomial(3, 0, &out), 1);
  // The 9s are gone and the count is 0 because `zero` itself has no coefficients until a set-up
  // writes it. After one, the same call gives the one coefficient 0.
  EXPECT_EQ(out.coefficientCount, 0) << "zero is still an empty record";
  EXPECT_EQ(out.coefficients[0], 0);
}

TEST(FieldTest, SetUpWritesTablesParametersAndConstants) {
  reset_to_load_state();
  gf_genericGF(19, 16, 1);
  // Each power doubles the last and reduces by 19 on overflow: 8 doubles to 16, and 16 ^ 19 = 3.
  // The last entry wraps to 1, and gf_inverse(1) depends on it.
  EXPECT_EQ(exp_table(),
            (std::vector<int32_t>{1, 2, 4, 8, 3, 6, 12, 11, 5, 10, 7, 14, 15, 13, 9, 1}));
  // 1 appears twice in the power table, at 0 and 15, but its log stays 0.
  EXPECT_EQ(log_table(),
            (std::vector<int32_t>{0, 0, 1, 4, 2, 8, 5, 10, 3, 14, 9, 7, 6, 13, 11, 12}));
  EXPECT_EQ(field.size, 16);
  EXPECT_EQ(field.primitive, 19);
  EXPECT_EQ(field.generatorBase, 1);
  EXPECT_EQ(coefficients(zero), (std::vector<int32_t>{0}));
  EXPECT_EQ(coefficients(one), (std::vector<int32_t>{1}));

  // Only the bits below size take part.
  const std::vector<int32_t> exp19 = exp_table(), log19 = log_table();
  // 3 is 19 without its bit 16, and that bit lies outside the 16-element field.
  gf_genericGF(3, 16, 1);
  EXPECT_EQ(exp_table(), exp19);
  EXPECT_EQ(log_table(), log19);
}

TEST(FieldTest, SetUpNeverClearsAndLogZeroIsNotWritten) {
  reset_to_load_state();
  field.logTable[0] = 77;
  gf_genericGF(19, 16, 1);
  EXPECT_EQ(field.logTable[0], 77);
  const std::vector<int32_t> exp16 = exp_table(), log16 = log_table();
  gf_genericGF(11, 8, 0);  // x^3 + x + 1
  // An 8-element set-up writes powers 0 to 7 and the logs of 1 to 7. The upper halves still belong
  // to the 16-element field.
  const std::vector<int32_t> exp8 = exp_table();
  EXPECT_EQ(std::vector<int32_t>(exp8.begin(), exp8.begin() + 8),
            (std::vector<int32_t>{1, 2, 4, 3, 6, 7, 5, 1}));
  EXPECT_EQ(std::vector<int32_t>(exp8.begin() + 8, exp8.end()),
            std::vector<int32_t>(exp16.begin() + 8, exp16.end()));
  for (int v = 8; v < 16; ++v) EXPECT_EQ(field.logTable[v], log16[v]) << v;
  EXPECT_EQ(field.size, 8);
}

TEST(FieldTest, ElementOperations) {
  gf_genericGF(19, 16, 1);
  // Products add logs modulo 15: 7 * 9 has logs 10 + 14 = 24, which becomes 9, and expTable[9] is
  // 10. The inverse of 7 is expTable[15 - 10] = 6.
  struct Case {
    const char *what;
    int32_t got, want;
  } cases[] = {
      {"7 + 9", gf_addOrSubtract(7, 9), 14},
      {"exp 4", gf_exp(4), 3},
      {"exp 15 wraps to 1", gf_exp(15), 1},
      {"log 0", gf_log(0), -10},
      {"log 9", gf_log(9), 14},
      {"7 * 9", gf_multiply(7, 9), 10},
      {"0 * 9", gf_multiply(0, 9), 0},
      {"9 * 0", gf_multiply(9, 0), 0},
      {"1 / 7", gf_inverse(7), 6},
      {"1 / 1 reads expTable[15]", gf_inverse(1), 1},
      {"1 / 0", gf_inverse(0), 0},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(FieldTest, ArithmeticMatchesThePolynomialInEverySmallField) {
  struct Case {
    int32_t primitive, size;
  } cases[] = {{3, 2}, {7, 4}, {11, 8}, {13, 8}, {19, 16}, {25, 16}};
  for (const Case &c : cases) {
    gf_genericGF(c.primitive, c.size, 0);
    const tvk::testing::ReferenceField ref{c.primitive, c.size};
    for (int32_t a = 0; a < c.size; ++a) {
      // 0 has no inverse and its log is the marker -10, so the round trips start at 1.
      if (a != 0) {
        EXPECT_EQ(gf_multiply(a, gf_inverse(a)), 1) << c.primitive << " a=" << a;
        EXPECT_EQ(gf_exp(gf_log(a)), a);
      }
      for (int32_t b = 0; b < c.size; ++b) {
        ASSERT_EQ(gf_multiply(a, b), ref.multiply(a, b)) << c.primitive << ": " << a << "*" << b;
      }
    }
  }
}

TEST(FieldTest, BuildMonomial) {
  gf_genericGF(19, 16, 1);
  GenericGFPoly out;
  EXPECT_EQ(gf_buildMonomial(0, 5, &out), 1);
  EXPECT_EQ(coefficients(out), (std::vector<int32_t>{5}));
  EXPECT_EQ(gf_buildMonomial(3, 7, &out), 1);
  EXPECT_EQ(coefficients(out), (std::vector<int32_t>{7, 0, 0, 0}));
  // Degree 15 needs 16 coefficients, exactly a full record.
  EXPECT_EQ(gf_buildMonomial(15, 2, &out), 1);
  EXPECT_EQ(out.coefficientCount, 16);
  EXPECT_EQ(gf_buildMonomial(4, 0, &out), 1) << "a zero coefficient still reports 1";
  EXPECT_EQ(coefficients(out), (std::vector<int32_t>{0}));
  GenericGFPoly kept = tvk::testing::raw_poly({3, 4}, 2);
  // A refusal returns 0 and leaves the record as it was, unlike the zero coefficient above, which
  // returns 1 and writes.
  EXPECT_EQ(gf_buildMonomial(-1, 5, &kept), 0);
  EXPECT_EQ(coefficients(kept), (std::vector<int32_t>{3, 4}));
}

}  // namespace
