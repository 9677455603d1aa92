// Polynomial records and their arithmetic. Every result is first formed in a
// local array and then built into its destination with poly_genericGFPoly,
// which is what lets an operation write into one of its own operands.
#include "tvk/poly.h"

#include <string.h>

#include "rs/internal/field_access.h"
#include "tvk/gf.h"

GenericGFPoly zero;
GenericGFPoly one;
GenericGFPoly tmpPoly_build;
GenericGFPoly tmpPoly_buildMonomial;
GenericGFPoly tmpPoly_multiply;
GenericGFPoly tmpPoly_multiplyByMonomial;
GenericGFPoly tmpPoly_t;

using tvk::rs::internal::count_of;

extern "C" {

void poly_genericGFPoly(const int32_t *source, int32_t n, GenericGFPoly *out) {
  if (n < 0) n = 0;
  if (n > TVK_POLY_CAPACITY) n = TVK_POLY_CAPACITY;
  int32_t values[TVK_POLY_CAPACITY] = {};
  if (n > 0) memcpy(values, source, sizeof(values[0]) * static_cast<size_t>(n));

  memset(out->coefficients, 0, sizeof(out->coefficients));
  if (n == 0) {
    out->coefficientCount = 0;
    return;
  }
  int32_t first = 0;
  if (n > 1 && values[0] == 0) {
    first = 1;
    while (first < n && values[first] == 0) ++first;
    if (first == n) {  // all zero: the zero polynomial
      out->coefficientCount = 1;
      return;
    }
  }
  memcpy(out->coefficients, values + first, sizeof(values[0]) * static_cast<size_t>(n - first));
  out->coefficientCount = n - first;
}

int32_t poly_getDegree(const GenericGFPoly *p) { return count_of(p) - 1; }

int32_t poly_isZero(const GenericGFPoly *p) { return p->coefficients[0] == 0 ? 1 : 0; }

int32_t poly_getCoefficient(const GenericGFPoly *p, int32_t degree) {
  const int32_t n = count_of(p);
  if (degree < 0 || degree >= n) return 0;
  return p->coefficients[n - 1 - degree];
}

int32_t poly_evaluateAt(const GenericGFPoly *p, int32_t a) {
  const int32_t n = count_of(p);
  if (a == 0) return n > 0 ? p->coefficients[n - 1] : 0;
  if (a == 1) {
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum ^= p->coefficients[i];
    return sum;
  }
  int32_t r = p->coefficients[0];
  for (int32_t i = 1; i < n; ++i) r = (r == 0 ? 0 : gf_multiply(a, r)) ^ p->coefficients[i];
  return r;
}

GenericGFPoly *poly_addOrSubtract(GenericGFPoly *p, const GenericGFPoly *other,
                                  GenericGFPoly *out) {
  if (p->coefficients[0] == 0) {
    poly_genericGFPoly(other->coefficients, other->coefficientCount, out);
    return out;
  }
  const int32_t p_count = count_of(p);
  const int32_t other_count = count_of(other);
  const GenericGFPoly *longer = p_count > other_count ? p : other;
  const GenericGFPoly *shorter = p_count > other_count ? other : p;
  const int32_t long_count = p_count > other_count ? p_count : other_count;
  const int32_t offset = long_count - (p_count > other_count ? other_count : p_count);

  int32_t sum[TVK_POLY_CAPACITY] = {};
  for (int32_t i = 0; i < offset; ++i) sum[i] = longer->coefficients[i];
  for (int32_t i = offset; i < long_count; ++i) {
    sum[i] = longer->coefficients[i] ^ shorter->coefficients[i - offset];
  }
  poly_genericGFPoly(sum, long_count, p);
  return p;
}

GenericGFPoly *poly_multiply(const GenericGFPoly *p, const GenericGFPoly *other) {
  if (p->coefficients[0] == 0 || other->coefficients[0] == 0) return &zero;
  const int32_t p_count = count_of(p);
  const int32_t other_count = count_of(other);
  const int32_t n = p_count + other_count - 1;
  if (p_count == 0 || other_count == 0 || n > TVK_POLY_CAPACITY) return &zero;

  int32_t product[TVK_POLY_CAPACITY] = {};
  for (int32_t i = 0; i < p_count; ++i) {
    for (int32_t j = 0; j < other_count; ++j) {
      product[i + j] ^= gf_multiply(p->coefficients[i], other->coefficients[j]);
    }
  }
  poly_genericGFPoly(product, n, &tmpPoly_multiply);
  return &tmpPoly_multiply;
}

GenericGFPoly *poly_multiply_scalar(GenericGFPoly *p, int32_t factor) {
  if (factor == 0) return &zero;
  if (factor == 1) return p;
  const int32_t n = count_of(p);
  int32_t product[TVK_POLY_CAPACITY] = {};
  for (int32_t i = 0; i < n; ++i) product[i] = gf_multiply(p->coefficients[i], factor);
  poly_genericGFPoly(product, n, p);
  return p;
}

int32_t poly_multiplyByMonomial(const GenericGFPoly *p, int32_t degree, int32_t coefficient,
                                GenericGFPoly *out) {
  if (degree < 0) return 0;
  if (coefficient == 0) {
    poly_genericGFPoly(zero.coefficients, zero.coefficientCount, out);
    return 0;
  }
  const int32_t n = count_of(p);
  if (int64_t{n} + degree > TVK_POLY_CAPACITY) return 0;
  int32_t product[TVK_POLY_CAPACITY] = {};
  for (int32_t i = 0; i < n; ++i) product[i] = gf_multiply(p->coefficients[i], coefficient);
  poly_genericGFPoly(product, n + degree, out);
  return 1;
}

int32_t poly_divide(GenericGFPoly *dividend, const GenericGFPoly *divisor,
                    GenericGFPoly *result[2]) {
  if (divisor->coefficients[0] == 0) return 0;
  if (dividend == &tmpPoly_buildMonomial || divisor == &tmpPoly_buildMonomial) return 0;

  // The quotient is accumulated from a zero polynomial of its own: `zero` is
  // an ordinary record that a caller may have overwritten, and adding into it
  // would corrupt it and the quotient alike.
  GenericGFPoly start = {};
  start.coefficientCount = 1;
  GenericGFPoly *quotient = &start;
  GenericGFPoly *remainder = dividend;
  const int32_t divisor_count = count_of(divisor);
  if (count_of(dividend) >= divisor_count) {
    const int32_t inverse = gf_inverse(divisor->coefficients[0]);
    // Each step cancels the remainder's leading term, so its count falls
    // every time and the loop ends after at most 16 steps.
    while (remainder->coefficients[0] != 0 && count_of(remainder) >= divisor_count) {
      const int32_t remainder_count = count_of(remainder);
      const int32_t shift = remainder_count - divisor_count;
      const int32_t factor = gf_multiply(remainder->coefficients[0], inverse);
      GenericGFPoly monomial = {};  // stays empty where no record holds x^shift
      gf_buildMonomial(shift, factor, &monomial);
      if (factor == 0) {
        poly_addOrSubtract(quotient, &monomial, &tmpPoly_buildMonomial);
        return 0;
      }
      GenericGFPoly term;
      // Only tables that are not a primitive set-up fail to cancel; refuse
      // rather than loop on a remainder that never shrinks. The term must
      // match the leading term in degree as well as in coefficient: tables in
      // which the divisor's leading coefficient times the factor is 0 leave a
      // term one degree short whose new leading coefficient may still equal
      // the remainder's, and adding it would not lower the degree.
      if (poly_multiplyByMonomial(divisor, shift, factor, &term) != 1 ||
          count_of(&term) != remainder_count ||
          term.coefficients[0] != remainder->coefficients[0]) {
        return 0;
      }
      quotient = poly_addOrSubtract(quotient, &monomial, &tmpPoly_buildMonomial);
      remainder = poly_addOrSubtract(remainder, &term, &tmpPoly_multiplyByMonomial);
    }
  }
  result[0] = quotient == &start ? &zero : quotient;
  result[1] = remainder;
  return 1;
}

}  // extern "C"
