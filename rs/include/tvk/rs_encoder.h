/* Systematic Reed-Solomon encoder and the 2-byte packet encoder.
 *
 * Call gf_genericGF (tvk/gf.h) first, for instance gf_genericGF(19, 16, 1).
 * All functions use the process-wide scratch records of tvk/poly.h: calls must
 * not overlap with each other or with any other encoder call.
 * What the encoder derives from a set-up (generators, multiplication rows,
 * packet tables) it keeps in records of its own, and every call first checks
 * that `field` still holds the record they came from: a caller may write
 * `field` between any two calls.
 *
 * Limits the caller keeps for meaningful results: degree <= 15;
 * generatorBase >= 0 and generatorBase + degree - 1 <= size - 1; at most 16
 * symbols; data symbols within 0 .. size-1. Outside them:
 *  - buildGenerator stays within its records and ends after at most 15
 *    products; a degree above 15, which no record can hold, returns &zero
 *    with only tmpPoly_build written;
 *  - encode refuses (returns 0, writes no symbol and no scratch record) when
 *    totalCount > 16; and refuses after rebuilding the generator when a root
 *    index lies outside 0 .. size-1, when a data symbol lies outside
 *    0 .. size-1, or when `field` does not hold a primitive set-up's record
 *    (what gf_genericGF writes for a primitive polynomial of a size 2, 4, 8
 *    or 16) and the last gf_genericGF was no primitive set-up of the present
 *    `size` either. The record is judged as it stands at each call, however
 *    it got there: a primitive set-up's record that a caller saved and writes
 *    back encodes exactly as after gf_genericGF. Tables that a caller writes
 *    after a primitive set-up of the same size, into a record that is no
 *    primitive set-up's, are used as they stand: results are then
 *    meaningless, but every table index stays inside the tables;
 *  - encode_msg refuses (returns 0, nothing written) when totalCount > 6.
 */
#ifndef TVK_RS_ENCODER_H
#define TVK_RS_ENCODER_H

#include <stdint.h>

#include "tvk/gf.h"
#include "tvk/poly.h"

#ifdef __cplusplus
extern "C" {
#endif

/* g(x) = (x + a^b)(x + a^(b+1)) ... (x + a^(b+degree-1)), b = generatorBase,
 * a^k = expTable[k]. Always makes tmpPoly_build the constant 1. Returns
 * &tmpPoly_build for degree < 1; otherwise the product lands in
 * tmpPoly_multiply and that is returned, or &zero when a product has a zero
 * leading coefficient (before any set-up), and for a degree above 15.
 * The result stays the library's: the next encoder call overwrites it. */
GenericGFPoly *buildGenerator(int32_t degree);

/* Writes the ecCount check symbols of symbols[0 .. dataCount-1], where
 * dataCount = totalCount - ecCount, into symbols[dataCount .. totalCount-1]
 * and returns 1. Data positions are only read. Returns 0 and writes no symbol
 * when ecCount == 0, dataCount < 1, ecCount < 0 (after rebuilding the
 * generator), or outside the limits above.
 * Scratch records afterwards (once past the count tests): as buildGenerator
 * (ecCount); tmpPoly_buildMonomial holds the quotient when the data are not
 * all 0. Nothing else is written. */
int32_t encode(int32_t *symbols, int32_t totalCount, int32_t ecCount);

/* Splits message[0], message[1] into four nibbles (high first) followed by two
 * zeros, runs encode(buffer, totalCount, ecCount) and returns
 * buffer[4] * 16 + buffer[5]: with (6, 2) the two check symbols. Refusals give
 * 0. message must point to two readable bytes. */
int32_t encode_msg(const uint8_t *message, int32_t totalCount, int32_t ecCount);

/* encode_msg(message, 6, 2): the check byte of a 2-byte packet. */
int32_t encode_packet(const uint8_t *message);

#ifdef __cplusplus
}
#endif

#endif /* TVK_RS_ENCODER_H */
