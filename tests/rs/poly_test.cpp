// Polynomial records: construction, queries, arithmetic and where each result
// lands. Every example is in the field of primitive 19, size 16.
#include "tvk/poly.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/seed.h"
#include "test_support.h"
#include "tvk/gf.h"

using tvk::testing::coefficients;
using tvk::testing::poly;
using tvk::testing::raw_poly;
using tvk::testing::same_record;
using V = std::vector<int32_t>;

namespace {

class PolyTest : public ::testing::Test {
 protected:
  // A set-up also rewrites `zero` and `one`, so a test that overwrites a constant does not affect
  // the next. The tmpPoly records get no such reset here, and a test that needs known contents
  // writes them itself.
  void SetUp() override { gf_genericGF(19, 16, 1); }
};

TEST_F(PolyTest, ConstructionNormalises) {
  struct Case {
    V source;
    V want;
  } cases[] = {
      {{}, {}},                // the empty record
      {{0}, {0}},              // the zero polynomial
      {{0, 0, 0}, {0}},        // all zero, any n
      {{0, 0, 3, 5}, {3, 5}},  // leading zeros dropped
      {{7, 0, 0}, {7, 0, 0}},  // trailing zeros kept
      {{1, 2, 3}, {1, 2, 3}},
  };
  for (const Case &c : cases) {
    // Starts full of 9s, so the loop below can show that the entries past the new count are
    // cleared and not just ignored.
    GenericGFPoly out = raw_poly(V(16, 9), 16);
    poly_genericGFPoly(c.source.data(), static_cast<int32_t>(c.source.size()), &out);
    EXPECT_EQ(coefficients(out), c.want);
    for (size_t i = c.want.size(); i < 16; ++i) EXPECT_EQ(out.coefficients[i], 0) << "entry " << i;
    if (!c.want.empty()) {
      EXPECT_EQ(poly_getDegree(&out), static_cast<int32_t>(c.want.size()) - 1);
    }
  }
  GenericGFPoly empty = poly({});
  // The empty record has degree -1 while {0} has degree 0, yet both count as zero.
  EXPECT_EQ(poly_getDegree(&empty), -1);
  EXPECT_EQ(poly_isZero(&empty), 1);
}

TEST_F(PolyTest, QueriesAndEvaluation) {
  // Coefficients are stored highest degree first, so this is 3x + 5, while poly_getCoefficient
  // takes a degree and not an index. At 2 the value is 3 * 2 = 6, and 6 ^ 5 = 3.
  GenericGFPoly p = poly({3, 5});
  EXPECT_EQ(poly_isZero(&p), 0);
  EXPECT_EQ(poly_getCoefficient(&p, 0), 5);
  EXPECT_EQ(poly_getCoefficient(&p, 1), 3);
  EXPECT_EQ(poly_evaluateAt(&p, 0), 5);
  EXPECT_EQ(poly_evaluateAt(&p, 1), 6);
  EXPECT_EQ(poly_evaluateAt(&p, 2), 3);
  GenericGFPoly constant = poly({9});
  for (int32_t a = 0; a < 16; ++a) EXPECT_EQ(poly_evaluateAt(&constant, a), 9);
  GenericGFPoly empty = poly({});
  EXPECT_EQ(poly_evaluateAt(&empty, 1), 0);

  const tvk::testing::ReferenceField ref{19, 16};
  const V c = {7, 3, 1, 9, 0, 14};
  GenericGFPoly q = poly(c);
  for (int32_t a = 0; a < 16; ++a) EXPECT_EQ(poly_evaluateAt(&q, a), ref.evaluate(c, a)) << a;
}

TEST_F(PolyTest, AdditionReplacesANonzeroFirstOperand) {
  GenericGFPoly p = poly({3, 5}), other = poly({1, 2, 3}), out = poly({4});
  const GenericGFPoly out_before = out;
  // The operands are aligned at their constant terms: x^2 + (3 ^ 2)x + (5 ^ 3) = x^2 + x + 6. The
  // sum replaces p although p was the shorter, and `out` is not used.
  EXPECT_EQ(poly_addOrSubtract(&p, &other, &out), &p);
  EXPECT_EQ(coefficients(p), (V{1, 1, 6}));
  EXPECT_TRUE(same_record(out, out_before));

  GenericGFPoly z = poly({0});
  // A zero first operand is kept, and the sum goes to `out` instead. Callers therefore have to
  // follow the returned pointer.
  EXPECT_EQ(poly_addOrSubtract(&z, &other, &out), &out);
  EXPECT_EQ(coefficients(out), (V{1, 2, 3}));
  EXPECT_EQ(coefficients(z), (V{0}));

  GenericGFPoly self = poly({4, 4, 1});
  // Adding equals subtracting in this field, so a record added to itself cancels to zero even when
  // both operands are the same storage.
  EXPECT_EQ(poly_addOrSubtract(&self, &self, &out), &self);
  EXPECT_EQ(coefficients(self), (V{0}));

  // `one` is an ordinary record: as a nonzero first operand it becomes the sum.
  GenericGFPoly two = poly({2});
  // 2 ^ 1 = 3 is now stored in `one`, and it stays there until the next set-up.
  EXPECT_EQ(poly_addOrSubtract(&one, &two, &out), &one);
  EXPECT_EQ(coefficients(one), (V{3}));
}

TEST_F(PolyTest, MultiplicationLandsInTmpPolyMultiply) {
  GenericGFPoly a = poly({3, 5}), b = poly({1, 2});
  EXPECT_EQ(poly_multiply(&a, &b), &tmpPoly_multiply);
  // (3x + 5)(x + 2) has the middle coefficient 3 * 2 + 5 = 6 ^ 5 = 3 and the constant 5 * 2 = 10.
  EXPECT_EQ(coefficients(tmpPoly_multiply), (V{3, 3, 10}));

  // An operand may be the product record itself.
  EXPECT_EQ(poly_multiply(&tmpPoly_multiply, &b), &tmpPoly_multiply);
  const tvk::testing::ReferenceField ref{19, 16};
  // The new product has degree 3, so agreement at all 16 elements fixes every coefficient.
  for (int32_t x = 0; x < 16; ++x) {
    EXPECT_EQ(poly_evaluateAt(&tmpPoly_multiply, x),
              ref.multiply(ref.evaluate({3, 3, 10}, x), ref.evaluate({1, 2}, x)));
  }

  const GenericGFPoly before = tmpPoly_multiply;
  GenericGFPoly z = poly({0});
  // A zero operand is answered with the address of `zero`, so a caller must not assume that the
  // product is in tmpPoly_multiply.
  EXPECT_EQ(poly_multiply(&z, &a), &zero);
  EXPECT_EQ(poly_multiply(&a, &z), &zero);
  EXPECT_TRUE(same_record(tmpPoly_multiply, before)) << "a zero operand writes nothing";
}

TEST_F(PolyTest, ScalarAndMonomialProducts) {
  GenericGFPoly p = poly({3, 5});
  // Multiplies in place: 7 * 3 = 9 and 7 * 5 = 8. A factor of 0 instead returns `zero` and leaves
  // p as it was.
  EXPECT_EQ(poly_multiply_scalar(&p, 7), &p);
  EXPECT_EQ(coefficients(p), (V{9, 8}));
  EXPECT_EQ(poly_multiply_scalar(&p, 0), &zero);
  EXPECT_EQ(coefficients(p), (V{9, 8}));

  GenericGFPoly leading_zero = raw_poly({0, 4}, 2);
  EXPECT_EQ(poly_multiply_scalar(&leading_zero, 1), &leading_zero);
  EXPECT_EQ(coefficients(leading_zero), (V{0, 4})) << "factor 1 does not rebuild";

  GenericGFPoly q = poly({3, 5}), out;
  EXPECT_EQ(poly_multiplyByMonomial(&q, 2, 7, &out), 1);
  EXPECT_EQ(coefficients(out), (V{9, 8, 0, 0}));
  EXPECT_EQ(poly_multiplyByMonomial(&q, 0, 1, &out), 1);
  EXPECT_EQ(coefficients(out), (V{3, 5}));
  EXPECT_EQ(poly_multiplyByMonomial(&q, 1, 2, &q), 1) << "out may be p";
  EXPECT_EQ(coefficients(q), (V{6, 10, 0}));
  // Both calls from here on return 0, but a zero coefficient still writes the zero polynomial to
  // `out`, while a negative degree writes nothing. The result alone does not tell whether `out`
  // changed.
  EXPECT_EQ(poly_multiplyByMonomial(&q, 3, 0, &out), 0);
  EXPECT_EQ(coefficients(out), (V{0}));
  out = poly({1, 1});
  EXPECT_EQ(poly_multiplyByMonomial(&q, -1, 5, &out), 0);
  EXPECT_EQ(coefficients(out), (V{1, 1}));
}

TEST_F(PolyTest, DivisionExamplesAndWhereTheResultsLand) {
  // In the second case 7 / 2 = 10 cancels the x^3 term and leaves 3, 5, 9. Then 3 / 2 = 8 leaves
  // 5x + 7. A constant divisor always leaves the remainder 0.
  struct Case {
    V dividend, divisor, quotient, remainder;
  } cases[] = {
      {{1, 0, 0}, {1, 2}, {1, 2}, {4}},
      {{7, 3, 1, 9}, {2, 0, 5}, {10, 8}, {5, 7}},
      {{7, 3, 1, 9}, {5}, {4, 14, 11, 12}, {0}},
  };
  for (const Case &c : cases) {
    GenericGFPoly dividend = poly(c.dividend), divisor = poly(c.divisor);
    const GenericGFPoly divisor_before = divisor;
    GenericGFPoly *result[2] = {nullptr, nullptr};
    ASSERT_EQ(poly_divide(&dividend, &divisor, result), 1);
    EXPECT_EQ(result[0], &tmpPoly_buildMonomial);
    EXPECT_EQ(result[1], &dividend);
    EXPECT_EQ(coefficients(*result[0]), c.quotient);
    EXPECT_EQ(coefficients(*result[1]), c.remainder);
    EXPECT_TRUE(same_record(divisor, divisor_before));
  }
}

TEST_F(PolyTest, DivisionWithoutAStepAndRefusals) {
  GenericGFPoly *result[2] = {nullptr, nullptr};
  // The 13 marks the quotient record, to show that a division without a step does not touch it.
  const GenericGFPoly quotient_before = tmpPoly_buildMonomial = poly({13});

  GenericGFPoly shorter = poly({3}), divisor = poly({1, 2});
  EXPECT_EQ(poly_divide(&shorter, &divisor, result), 1);
  // With no step to make, the quotient is given as `zero` itself, not as a zero written to
  // tmpPoly_buildMonomial.
  EXPECT_EQ(result[0], &zero);
  EXPECT_EQ(result[1], &shorter);
  EXPECT_EQ(coefficients(shorter), (V{3}));

  // Three stored zeros make this record longer than the divisor, so comparing counts alone would
  // start a step. It has to be recognised as zero first.
  GenericGFPoly zero_dividend = raw_poly({0, 0, 0}, 3);
  EXPECT_EQ(poly_divide(&zero_dividend, &divisor, result), 1);
  EXPECT_EQ(result[0], &zero);
  EXPECT_EQ(result[1], &zero_dividend);
  EXPECT_TRUE(same_record(tmpPoly_buildMonomial, quotient_before));

  GenericGFPoly *untouched[2] = {nullptr, nullptr};
  GenericGFPoly dividend = poly({1, 2, 3}), zero_divisor = poly({0});
  EXPECT_EQ(poly_divide(&dividend, &zero_divisor, untouched), 0);
  EXPECT_EQ(untouched[0], nullptr);
  EXPECT_EQ(coefficients(dividend), (V{1, 2, 3}));

  GenericGFPoly self = poly({6, 1, 9});
  // The dividend is reduced in place, so with one record in both roles the divisor's coefficients
  // must not be lost during the first step.
  EXPECT_EQ(poly_divide(&self, &self, result), 1);
  EXPECT_EQ(coefficients(tmpPoly_buildMonomial), (V{1}));
  EXPECT_EQ(coefficients(self), (V{0}));
}

TEST_F(PolyTest, DivisionIsExactAcrossRandomOperands) {
  // quotient * divisor + remainder == dividend, with deg remainder < deg divisor.
  std::mt19937 rng(static_cast<uint32_t>(tvk::testing::TestSeed()));
  auto next = [&rng]() { return rng() >> 16; };
  for (int trial = 0; trial < 2000; ++trial) {
    // Dividends may be shorter than the divisor, so divisions without a step are drawn as well.
    const int n = 1 + static_cast<int>(next() % 16), m = 1 + static_cast<int>(next() % 8);
    V a(n), b(m);
    for (auto &v : a) v = static_cast<int32_t>(next() % 16);
    for (auto &v : b) v = static_cast<int32_t>(next() % 16);
    // A leading coefficient from 1 to 15 keeps the divisor nonzero, since a zero divisor is
    // refused.
    b[0] = 1 + static_cast<int32_t>(next() % 15);
    GenericGFPoly dividend = poly(a), divisor = poly(b);
    GenericGFPoly *result[2];
    ASSERT_EQ(poly_divide(&dividend, &divisor, result), 1) << "trial " << trial;
    const GenericGFPoly quotient = *result[0], remainder = *result[1];
    // A constant divisor leaves the remainder {0}, whose count 1 is not below the divisor's count
    // 1, so a zero remainder is left out of the comparison.
    if (poly_isZero(&remainder) == 0) {
      ASSERT_LT(remainder.coefficientCount, divisor.coefficientCount);
    }
    const tvk::testing::ReferenceField ref{19, 16};
    // Two polynomials of degree at most 15 that agree at all 16 elements are equal, so checking
    // values is enough here.
    for (int32_t x = 0; x < 16; ++x) {
      const int32_t lhs =
          ref.multiply(ref.evaluate(coefficients(quotient), x), ref.evaluate(b, x)) ^
          ref.evaluate(coefficients(remainder), x);
      ASSERT_EQ(lhs, ref.evaluate(a, x)) << "trial " << trial << " x " << x;
    }
  }
}

}  // namespace
