/* Galois field GF(2^m), m <= 4, held in the one process-wide record `field`.
 *
 * Contract shared by every function here:
 *  - Nothing is thread-safe. `field`, `zero` and `one` are process-wide and
 *    unguarded: run a set-up only while no other encoder call is running.
 *  - Limits the caller keeps for meaningful results: `size` is a power of two
 *    from 2 to 16 and `primitive` a primitive polynomial of degree m; elements
 *    passed in lie within 0 .. size-1; a monomial degree is at most 15.
 *  - Outside those limits every function still terminates and touches no
 *    memory outside `field` and the records it is handed: a table index
 *    outside 0..15 reads as 0, and a reduction modulo size-1 with size < 2
 *    gives 0. Results are then whatever the tables give; they are not checked.
 */
#ifndef TVK_GF_H
#define TVK_GF_H

#include <stdint.h>

#include "tvk/poly.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TVK_GF_CAPACITY 16

/* The field record. Layout is interface: 35 int32 values, 140 bytes. */
typedef struct GenericGF {
  int32_t expTable[TVK_GF_CAPACITY]; /* expTable[i] = alpha^i, i = 0 .. size-1 */
  int32_t logTable[TVK_GF_CAPACITY]; /* logTable[expTable[i]] = i; [0] never written */
  int32_t size;                      /* number of elements, 2^m */
  int32_t primitive;                 /* primitive polynomial; bits below size used */
  int32_t generatorBase;             /* first root exponent of the RS generator */
} GenericGF;

/* The one field. All 0 until the first gf_genericGF. Callers may read it. */
extern GenericGF field;

/* Sets up `field` and resets `zero` (the zero polynomial) and `one` (the
 * constant 1). Note the argument order: primitive before size.
 * Writes: size, primitive, generatorBase; expTable[0 .. size-1]; logTable at
 * each element that expTable reaches in 0 .. size-2; zero; one. Leaves every
 * other table entry as an earlier set-up left it (logTable[0] is never written).
 * Outside the limits: at most 16 table entries are written, a logarithm is
 * stored only when its element lies within 0..15, and nothing is written for
 * size < 1 (expTable) or size < 2 (logTable).
 * The set-up also notes, in a record of the library's own, whether the tables
 * are those of a primitive polynomial. The encoder (tvk/rs_encoder.h) judges
 * `field` itself as it stands at each call and uses that note only for a
 * record that is no primitive set-up's. */
void gf_genericGF(int32_t primitive, int32_t size, int32_t generatorBase);

/* Writes coefficient * x^degree into *out and returns 1. A zero coefficient
 * makes *out a copy of `zero` (an empty record before any set-up).
 * Returns 0 with *out untouched when degree < 0, and when degree > 15 (no
 * record can hold it). The coefficient is not checked against the field. */
int32_t gf_buildMonomial(int32_t degree, int32_t coefficient, GenericGFPoly *out);

/* a XOR b: addition and subtraction are the same in GF(2^m). */
int32_t gf_addOrSubtract(int32_t a, int32_t b);

/* expTable[a]; the index is not reduced (0 for a outside 0..15). */
int32_t gf_exp(int32_t a);

/* logTable[a]; -10 for a = 0 (0 for a outside 1..15). */
int32_t gf_log(int32_t a);

/* expTable[size-1 - logTable[a]], the inverse of a; 0 for a = 0.
 * Before any set-up the index is outside the table and the result is 0. */
int32_t gf_inverse(int32_t a);

/* expTable[(logTable[a] + logTable[b]) mod (size-1)]; 0 when a or b is 0,
 * and 0 when size < 2. */
int32_t gf_multiply(int32_t a, int32_t b);

#ifdef __cplusplus
}
#endif

#endif /* TVK_GF_H */
