/* Polynomials over the field of tvk/gf.h in fixed-capacity records.
 *
 * Contract shared by every function here:
 *  - Products and sums use the tables of `field` (tvk/gf.h): set it up first.
 *  - A record is in normal form when coefficients[0] != 0, or it is the zero
 *    polynomial (count 1, coefficients[0] = 0) or the empty record (count 0);
 *    every entry at or above coefficientCount is 0. Operations produce normal
 *    forms from normal operands.
 *  - A polynomial is zero exactly when coefficients[0] == 0.
 *  - An operation whose result can land in more than one record returns a
 *    pointer to the one that holds it; continue with that pointer.
 *  - The scratch records below are process-wide and unguarded: one caller at
 *    a time. `zero` and `one` are ordinary records; nothing protects them.
 *  - Limits the caller keeps for meaningful results: counts within 0..16,
 *    coefficients and points are field elements, and the per-function limits
 *    below. Outside them every function terminates and stays inside the
 *    records it is handed: a count read from a record is taken as clamped to
 *    0..16, and a result that would need more than 16 coefficients is refused
 *    as documented per function.
 */
#ifndef TVK_POLY_H
#define TVK_POLY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TVK_POLY_CAPACITY 16

/* A polynomial, highest degree first. Layout is interface: 68 bytes. */
typedef struct GenericGFPoly {
  int32_t coefficients[TVK_POLY_CAPACITY]; /* [0] is x^(count-1), [count-1] the constant */
  int32_t coefficientCount;                /* coefficients in use, 0..16: degree + 1 */
} GenericGFPoly;

/* Process-wide records, all 0 (empty) until written. */
extern GenericGFPoly zero;                  /* zero polynomial; set by gf_genericGF */
extern GenericGFPoly one;                   /* constant 1; set by gf_genericGF, read by nothing */
extern GenericGFPoly tmpPoly_build;         /* generator start; written by buildGenerator */
extern GenericGFPoly tmpPoly_buildMonomial; /* quotient of poly_divide */
extern GenericGFPoly tmpPoly_multiply;      /* product of poly_multiply; the generator */
extern GenericGFPoly tmpPoly_multiplyByMonomial; /* remainder out of poly_divide; never written */
extern GenericGFPoly tmpPoly_t;                  /* spare; never used */

/* Builds *out from source[0 .. n-1] in normal form: clears all 16 entries,
 * drops leading zeros, an all-zero source (n >= 1) gives the zero polynomial
 * and n = 0 the empty record. n is clamped to 0..16. The source may overlap
 * *out: it is read in full before *out is written. */
void poly_genericGFPoly(const int32_t *source, int32_t n, GenericGFPoly *out);

/* coefficientCount - 1: the degree; -1 for the empty record. */
int32_t poly_getDegree(const GenericGFPoly *p);

/* 1 when coefficients[0] == 0 (also for the empty record), else 0. */
int32_t poly_isZero(const GenericGFPoly *p);

/* The coefficient of x^degree, coefficients[count-1-degree];
 * 0 when degree lies outside 0 .. count-1. */
int32_t poly_getCoefficient(const GenericGFPoly *p, int32_t degree);

/* p(a). At 0 the constant term (0 for the empty record); at 1 the XOR of all
 * coefficients in use; elsewhere Horner's rule. */
int32_t poly_evaluateAt(const GenericGFPoly *p, int32_t a);

/* p + other. When p is zero: *out becomes a copy of other and out is returned
 * (out may be other). Otherwise p is overwritten with the sum, in normal form,
 * p is returned and *out is not touched. p may be other (the sum is then 0). */
GenericGFPoly *poly_addOrSubtract(GenericGFPoly *p, const GenericGFPoly *other, GenericGFPoly *out);

/* p * other. Returns &zero, writing nothing, when either operand is zero (or
 * empty), and when the product would need more than 16 coefficients (counts
 * adding up to more than 17). Otherwise writes the product into
 * tmpPoly_multiply and returns it; either operand may be tmpPoly_multiply. */
GenericGFPoly *poly_multiply(const GenericGFPoly *p, const GenericGFPoly *other);

/* p * factor. factor 0: returns &zero, p untouched. factor 1: returns p
 * untouched (not renormalised). Otherwise overwrites p with the product and
 * returns p. */
GenericGFPoly *poly_multiply_scalar(GenericGFPoly *p, int32_t factor);

/* *out = p * coefficient * x^degree; out may be p. Returns 1 when written.
 * Returns 0 with nothing written when degree < 0 or when the result would need
 * more than 16 coefficients (count + degree > 16); returns 0 with *out a copy
 * of `zero` when coefficient is 0. */
int32_t poly_multiplyByMonomial(const GenericGFPoly *p, int32_t degree, int32_t coefficient,
                                GenericGFPoly *out);

/* Long division. On success returns 1 with result[0] the quotient and
 * result[1] the remainder. The remainder is always built in the dividend's own
 * record (result[1] == dividend); the quotient lands in tmpPoly_buildMonomial
 * when at least one step was made, else result[0] == &zero. The divisor is
 * only read and may be the dividend. The quotient is accumulated from a zero
 * polynomial of the division's own, so a `zero` record that the caller has
 * overwritten neither changes the quotient nor is written.
 * Returns 0 with result and the dividend unwritten when the divisor is zero,
 * when either operand is tmpPoly_buildMonomial, and when the divisor's leading
 * coefficient has no inverse in the tables (tmpPoly_buildMonomial is then
 * left as a copy of `zero`). Returns 0 with result unwritten when a step fails
 * to cancel the leading term, which only a field not set up from a primitive
 * polynomial can cause; the dividend and tmpPoly_buildMonomial then hold the
 * partial results. Every division ends after at most 16 steps. */
int32_t poly_divide(GenericGFPoly *dividend, const GenericGFPoly *divisor,
                    GenericGFPoly *result[2]);

#ifdef __cplusplus
}
#endif

#endif /* TVK_POLY_H */
