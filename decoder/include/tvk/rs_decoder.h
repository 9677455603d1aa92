/* Reed-Solomon decoder for the codes of tvk/rs_encoder.h: GF(2^m), m <= 4.
 *
 * The decoder keeps everything in records that the caller owns (RsDecoder,
 * RsDecodeResult, RsPacketResult) and in locals. It never reads or writes the
 * encoder's process-wide records (`field`, `zero`, `one`, `tmpPoly_*`), so it
 * may run beside the encoder and beside other decoders; two calls only share
 * what the caller hands to both. No heap, no exceptions, no static state.
 *
 * Words are laid out as the encoder lays them out: symbols[0] is the
 * coefficient of x^(totalCount-1), the first dataCount = totalCount - ecCount
 * symbols are the data and the last ecCount the check symbols. A word is a
 * codeword when it vanishes at alpha^b, ..., alpha^(b+ecCount-1), b the
 * generator base and alpha = 2, the roots of the encoder's generator.
 *
 * Every function accepts any integer argument: bad parameters give one of the
 * negative RSD_ERR_* results, and nothing is read or written outside the
 * records and the totalCount symbols handed in. Pointers must be valid (or
 * null, which gives RSD_ERR_NULL).
 */
#ifndef TVK_RS_DECODER_H
#define TVK_RS_DECODER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RSD_FIELD_CAPACITY 16 /* largest field: GF(16) */
#define RSD_MAX_SYMBOLS 15    /* longest word: size - 1 symbols in GF(16) */
#define RSD_MAX_ERRORS 7      /* floor((RSD_MAX_SYMBOLS - 1) / 2) */
#define RSD_PACKET_SYMBOLS 6  /* packet: 4 message nibbles + 2 check nibbles */

/* Results. Non-negative: the word was examined. Negative: refused; no symbol
 * is written, only the result record says why. */
#define RSD_VALID 0             /* a codeword; nothing changed */
#define RSD_CORRECTED 1         /* errorCount symbols corrected; now a codeword */
#define RSD_UNCORRECTABLE 2     /* not a codeword and not within reach; unchanged */
#define RSD_ERR_NULL (-1)       /* a pointer argument is null */
#define RSD_ERR_SIZE (-2)       /* size not one of 2, 4, 8, 16 */
#define RSD_ERR_PRIMITIVE (-3)  /* the bits below size do not give a primitive polynomial */
#define RSD_ERR_BASE (-4)       /* base outside 0 .. size-1, or above size - ecCount */
#define RSD_ERR_COUNT (-5)      /* counts outside 1 <= ecCount < totalCount <= size - 1 */
#define RSD_ERR_SYMBOL (-6)     /* a symbol outside 0 .. size - 1 */
#define RSD_ERR_NOT_SET_UP (-7) /* the RsDecoder record is not a successful rsd_setUp */

/* A field and generator base for decoding; filled by rsd_setUp only. */
typedef struct RsDecoder {
  int32_t expTable[RSD_FIELD_CAPACITY]; /* expTable[i] = alpha^i, i = 0 .. size-2 */
  int32_t logTable[RSD_FIELD_CAPACITY]; /* logTable[v] = i with expTable[i] = v; [0] = 0 unused */
  int32_t size;                         /* number of elements, 2^m; 0 until set up */
  int32_t primitive;                    /* the primitive polynomial as given */
  int32_t generatorBase;                /* exponent of the generator's first root */
  int32_t ready;                        /* 1 after a successful rsd_setUp, else 0 */
} RsDecoder;

/* What rsd_decode found. positions ascend; entries past errorCount are 0. */
typedef struct RsDecodeResult {
  int32_t status;                     /* the rsd_decode result, repeated */
  int32_t errorCount;                 /* symbols corrected (0 unless RSD_CORRECTED) */
  int32_t positions[RSD_MAX_ERRORS];  /* index into symbols of each corrected symbol */
  int32_t magnitudes[RSD_MAX_ERRORS]; /* value XORed into that symbol */
} RsDecodeResult;

/* What rsd_checkPacket found. Nibbles are numbered 0..5 from the most
 * significant: 0 and 1 are the high and low nibble of message[0], 2 and 3 of
 * message[1], 4 and 5 the high and low nibble of the check byte. */
typedef struct RsPacketResult {
  int32_t status;     /* RSD_VALID, RSD_CORRECTED, RSD_UNCORRECTABLE or RSD_ERR_* */
  int32_t nibble;     /* the corrected nibble 0..5 when RSD_CORRECTED, else -1 */
  int32_t was;        /* its received value when RSD_CORRECTED, else 0 */
  int32_t now;        /* its corrected value when RSD_CORRECTED, else 0 */
  uint8_t message[2]; /* the message, corrected when RSD_CORRECTED */
  uint8_t check;      /* the check byte, corrected when RSD_CORRECTED */
} RsPacketResult;

/* Sets *dec up for GF(size) from primitive and for the generator base, the
 * same three values that gf_genericGF takes (primitive before size). As in the
 * encoder only the bits of primitive below size take part (with size 16,
 * primitive 19 and 3 are the same field). Returns 0 with *dec ready, or
 * RSD_ERR_NULL, RSD_ERR_SIZE, RSD_ERR_PRIMITIVE (the element 2 does not have
 * order size - 1) or RSD_ERR_BASE (generatorBase outside 0 .. size - 1), in
 * which cases *dec is zero-filled (ready 0). */
int32_t rsd_setUp(RsDecoder *dec, int32_t primitive, int32_t size, int32_t generatorBase);

/* Decodes symbols[0 .. totalCount-1] in place with ecCount check symbols
 * (symbols must hold totalCount values; none is read unless the counts pass):
 * syndromes, Berlekamp-Massey, Chien search and Forney. Corrects up to
 * floor(ecCount / 2) symbol errors.
 * Returns RSD_VALID (no change), RSD_CORRECTED (symbols corrected, the word is
 * now a codeword) or RSD_UNCORRECTABLE (symbols unchanged). Uncorrectable is
 * reported whenever the algorithm can tell: the locator's degree exceeds
 * floor(ecCount / 2) or differs from the number of its roots inside the word,
 * a magnitude comes out 0, or the corrected word is not a codeword. A word
 * with more errors than that may still be miscorrected into another codeword.
 * Refusals (symbols and *result untouched but result->status):
 * RSD_ERR_NULL, RSD_ERR_NOT_SET_UP, RSD_ERR_COUNT (unless
 * 1 <= ecCount < totalCount <= size - 1), RSD_ERR_BASE (generatorBase +
 * ecCount - 1 > size - 1, as the encoder refuses it), RSD_ERR_SYMBOL.
 * result may be null when the details are not wanted; otherwise every field
 * of *result is written when the result is not negative. */
int32_t rsd_decode(const RsDecoder *dec, int32_t *symbols, int32_t totalCount, int32_t ecCount,
                   RsDecodeResult *result);

/* Writes the ecCount check symbols of symbols[0 .. dataCount-1] into
 * symbols[dataCount .. totalCount-1] (the same systematic code as the
 * encoder's encode) and returns 0. Refuses with the same RSD_ERR_* results and
 * limits as rsd_decode, writing nothing. */
int32_t rsd_encode(const RsDecoder *dec, int32_t *symbols, int32_t totalCount, int32_t ecCount);

/* The check byte of a 2-byte packet (as encode_packet gives it) in 0..255, or
 * RSD_ERR_NULL, RSD_ERR_NOT_SET_UP, RSD_ERR_SIZE (dec is not GF(16)) or
 * RSD_ERR_BASE (generatorBase above 14). */
int32_t rsd_encodePacket(const RsDecoder *dec, const uint8_t message[2]);

/* Checks a packet: message[0], message[1] and the check byte check (0..255;
 * any other value gives RSD_ERR_SYMBOL), six nibbles numbered as in
 * RsPacketResult. Two check nibbles correct one wrong nibble. Writes *out in
 * full and returns out->status: RSD_VALID, RSD_CORRECTED (out holds the
 * corrected packet and which nibble changed), RSD_UNCORRECTABLE, or a refusal
 * as rsd_encodePacket's or RSD_ERR_SYMBOL (out->message then holds the
 * message as given, or zeros when message is null). RSD_ERR_NULL without
 * writing when out is null. */
int32_t rsd_checkPacket(const RsDecoder *dec, const uint8_t message[2], int32_t check,
                        RsPacketResult *out);

#ifdef __cplusplus
}
#endif

#endif /* TVK_RS_DECODER_H */
