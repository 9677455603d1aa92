// Generator polynomial, systematic encoder and packet encoder.
//
// Each call takes one of three paths, judged from the field record as it
// stands at that call:
//  - `field` holds a primitive set-up's record (what gf_genericGF writes for a
//    primitive polynomial of a size 2, 4, 8 or 16, however it got there): the
//    per-set-up tables below, derived once from that record, give the
//    generator, the division and the packet's check byte, and the scratch
//    records are written from them with exactly the values that the general
//    polynomial operations would leave;
//  - it is no such record, but the last gf_genericGF was primitive and `size`
//    is unchanged (a caller has written the tables since): table arithmetic
//    in registers and local arrays whose every index is masked, so that the
//    results are meaningless but stay within the tables;
//  - anything else: the general operations (buildGenerator) or a refusal
//    (encode).
#include "tvk/rs_encoder.h"

#include <string.h>

#include "rs/internal/field_access.h"

using tvk::rs::internal::table_at;

namespace {

constexpr GenericGFPoly kConstantOne = {{1}, 1};

// Table arithmetic of a primitive set-up. `order` is size - 1 of that set-up.
// Every index is masked so that tables a caller has overwritten since can
// give wrong values but never a read outside them; for the tables the set-up
// wrote the masks change nothing.
inline int32_t log_of(int32_t element) { return field.logTable[element & 15] & 15; }
inline int32_t exp_of(int32_t index) { return field.expTable[index & 15]; }
inline int32_t multiply_logs(int32_t log_a, int32_t log_b, int32_t order) {
  const int32_t sum = log_a + log_b;
  return exp_of(sum >= order ? sum - order : sum);
}
inline int32_t multiply_by_log(int32_t element, int32_t log_b, int32_t order) {
  return element == 0 ? 0 : multiply_logs(log_of(element), log_b, order);
}

// Whether every root alpha^(base + i - 1), i = 1 .. degree, is a power that
// the set-up wrote.
inline bool roots_in_table(int32_t degree) {
  const int64_t base = field.generatorBase;
  return base >= 0 && base + degree - 1 <= int64_t{field.size} - 1;
}

// The generator of a primitive set-up, 1 <= degree <= 15, roots in the table,
// built in *out. Every factor is monic, so no product has a leading zero to
// drop and none needs normalising.
void primitive_generator(int32_t degree, GenericGFPoly *out) {
  const int32_t order = field.size - 1;
  *out = kConstantOne;
  int32_t *g = out->coefficients;
  g[1] = exp_of(field.generatorBase);  // x + alpha^base
  for (int32_t i = 2; i <= degree; ++i) {
    const int32_t root = exp_of(i + field.generatorBase - 1);
    const int32_t root_log = log_of(root);
    for (int32_t j = i; j >= 2; --j) g[j] ^= multiply_by_log(g[j - 1], root_log, order);
    g[1] ^= root;  // g[0] is 1
  }
  out->coefficientCount = degree + 1;
}

// ---------------------------------------------------------------------------
// Per-set-up tables: what a primitive set-up's record lets the encoder compute
// once instead of on every call, built as they are first needed. Why they can
// be kept across calls: docs/encoder.md, "Tables kept across calls".

struct alignas(256) DegreeTables {  // a power of two: one shift finds a degree's
  uint64_t feedback[16];            // [f], bits 4j .. 4j+3: f times generator coefficient j + 1
  GenericGFPoly generator;          // exactly what primitive_generator builds for the degree
};

// Which of the nine 16-byte blocks of the field record (see block_difference)
// a call compares. All nine is the zero value, so the state at load compares
// every block.
enum class BlocksCompared : uint8_t { kAllNine, kFirstFive, kFirstThree };

struct SetupTables {
  GenericGF record;         // the field record everything below was derived from
  bool primitive;           // record is a primitive set-up's; nothing below counts otherwise
  BlocksCompared compared;  // which blocks of record field_matches compares
  int32_t max_degree;       // highest generator degree whose roots the record holds, 0..15
  uint32_t ready;           // bit n: degree[n] is built (so 1 <= n <= max_degree)
  bool packet_ready;        // packet is built (size 16 and max_degree >= 2 only)
  DegreeTables degree[16];  // [n] for 1 <= n <= max_degree
  // [p][v]: quotient << 8 | check value of the packet whose nibble p (0 the
  // high nibble of message[0]) is v and whose other nibbles are 0. Both are
  // linear in the message, so a packet's values are the XOR of its four.
  uint32_t packet[4][16];
};

SetupTables tables;

// Where the quotient of a division whose data are all 0 goes: encode leaves
// tmpPoly_buildMonomial as it was then, and writing here instead spares a
// branch that random data would often mispredict.
GenericGFPoly discarded_quotient;

// The record is compared in 16-byte blocks, each one vector register on
// x86-64 and aarch64: eight at offsets 0 .. 112 and one at 124 that overlaps
// the eighth.
static_assert(sizeof(GenericGF) == 140, "nine blocks cover the field record");
typedef uint64_t Block __attribute__((vector_size(16)));

inline Block block_difference(const GenericGF &record, size_t at) {
  Block live, saved;
  memcpy(&live, reinterpret_cast<const unsigned char *>(&field) + at, sizeof live);
  memcpy(&saved, reinterpret_cast<const unsigned char *>(&record) + at, sizeof saved);
  return live ^ saved;
}

// Which blocks a record needs compared. A primitive set-up of size 2 or 4
// keeps every byte that counts in the first three blocks (expTable[0..3] at
// 0, logTable[0..3] at 64, the last logTable entry with size, primitive and
// generatorBase at 124), one of size 8 in those and the two at 16 and 80
// (expTable[4..7], logTable[4..7]). The blocks hold other bytes too, which
// only makes the test stricter.
BlocksCompared blocks_to_compare(bool primitive, int32_t size) {
  if (!primitive || size > 8) return BlocksCompared::kAllNine;
  return size > 4 ? BlocksCompared::kFirstFive : BlocksCompared::kFirstThree;
}

// Whether `field` still matches tables.record in every block compared.
inline bool field_matches() {
  const GenericGF &r = tables.record;
  Block diff = block_difference(r, 0) | block_difference(r, 64) | block_difference(r, 124);
  if (tables.compared != BlocksCompared::kFirstThree) {
    diff |= block_difference(r, 16) | block_difference(r, 80);
    if (tables.compared == BlocksCompared::kAllNine) {
      diff |= block_difference(r, 32) | block_difference(r, 48) | block_difference(r, 96) |
              block_difference(r, 112);
    }
  }
  return (diff[0] | diff[1]) == 0;
}

// Derives the verdict afresh from `field` as it stands; the tables are then
// built again as they are needed.
void rederive_tables() {
  tables.record = field;
  tables.primitive = tvk::rs::internal::field_is_primitive_setup();
  tables.compared = blocks_to_compare(tables.primitive, field.size);
  tables.ready = 0;
  tables.packet_ready = false;
  const int64_t most = int64_t{field.size} - field.generatorBase;  // roots_in_table(most)
  tables.max_degree = field.generatorBase < 0 ? 0 : static_cast<int32_t>(most < 0 ? 0 : most);
  if (tables.max_degree >= TVK_POLY_CAPACITY) tables.max_degree = TVK_POLY_CAPACITY - 1;
}

// The tables of `field` as it stands, or nullptr when it holds no primitive
// set-up's record. For the calls that do not go the quickest way.
SetupTables *tables_for_field() {
  if (!field_matches()) rederive_tables();
  return tables.primitive ? &tables : nullptr;
}

// The product of two elements of a primitive set-up.
int32_t product(int32_t a, int32_t b) {
  return a == 0 || b == 0 ? 0 : multiply_logs(log_of(a), log_of(b), field.size - 1);
}

// The long division of data[0 .. count-1] times x^ecCount by the monic
// generator whose feedback table is given, as a shift register with the
// remainder packed four bits a coefficient: bits 4j .. 4j+3 hold the
// coefficient of x^(ecCount-1-j). Each symbol's feedback is the quotient
// coefficient that the division finds for it; it is written to quotient[i]
// right after data[i] is read. Returns the remainder. Data symbols must be
// elements of the set-up.
uint64_t divide_packed(const int32_t *data, int32_t count, const uint64_t (&feedback)[16],
                       int32_t *quotient) {
  uint64_t reg = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t f = (static_cast<uint32_t>(data[i]) ^ static_cast<uint32_t>(reg)) & 15;
    quotient[i] = static_cast<int32_t>(f);
    reg = (reg >> 4) ^ feedback[f];
  }
  return reg;
}

// The tables of the generator of a degree, 1 <= degree <= max_degree.
const DegreeTables &degree_tables(SetupTables &t, int32_t degree) {
  DegreeTables &d = t.degree[degree];
  const uint32_t bit = 1u << degree;
  if ((t.ready & bit) != 0) return d;
  primitive_generator(degree, &d.generator);
  // Multiplying by g's coefficients is linear, so f's row is the XOR of the
  // rows of f's bits.
  d.feedback[0] = 0;
  for (int32_t f = 1; f < 16; ++f) {
    uint64_t row = 0;
    if (f >= field.size) {
      row = 0;  // not an element: never looked up
    } else if ((f & (f - 1)) != 0) {
      row = d.feedback[f & (f - 1)] ^ d.feedback[f & -f];
    } else {
      for (int32_t j = 0; j < degree; ++j) {
        row |= uint64_t{static_cast<uint32_t>(product(f, d.generator.coefficients[j + 1]))}
               << (4 * j);
      }
    }
    d.feedback[f] = row;
  }
  t.ready |= bit;
  return d;
}

// Whether the set-up has packet tables (size 16 and roots for two checks);
// builds them from those of degree 2 when they are first needed.
bool make_packet_tables(SetupTables &t) {
  if (t.packet_ready) return true;
  if (t.record.size != 16 || t.max_degree < 2) return false;
  const DegreeTables &d = degree_tables(t, 2);
  for (int32_t p = 0; p < 4; ++p) {
    t.packet[p][0] = 0;
    for (int32_t v = 1; v < 16; ++v) {
      if ((v & (v - 1)) != 0) {
        t.packet[p][v] = t.packet[p][v & (v - 1)] ^ t.packet[p][v & -v];
        continue;
      }
      int32_t data[4] = {};
      data[p] = v;
      int32_t quotient[4];
      const uint64_t r = divide_packed(data, 4, d.feedback, quotient);
      uint32_t q = 0;
      for (int32_t i = 0; i < 4; ++i) q = q << 4 | static_cast<uint32_t>(quotient[i]);
      t.packet[p][v] =
          q << 8 | static_cast<uint32_t>(r & 15) << 4 | static_cast<uint32_t>(r >> 4 & 15);
    }
  }
  t.packet_ready = true;
  return true;
}

// ---------------------------------------------------------------------------

GenericGFPoly *build_generator(int32_t degree) {
  tmpPoly_build = kConstantOne;
  if (degree < 1) return &tmpPoly_build;
  if (degree >= TVK_POLY_CAPACITY) return &zero;  // no record holds it

  SetupTables *t = tables_for_field();
  if (t != nullptr && degree <= t->max_degree) {
    tmpPoly_multiply = degree_tables(*t, degree).generator;
    return &tmpPoly_multiply;
  }
  if (t == nullptr && tvk::rs::internal::field_is_usable() && roots_in_table(degree)) {
    primitive_generator(degree, &tmpPoly_multiply);
    return &tmpPoly_multiply;
  }

  // General path: any field contents. A zero product comes back as &zero,
  // and so would every later one.
  GenericGFPoly *g = &tmpPoly_build;
  for (int32_t i = 1; i <= degree; ++i) {
    if (g == &zero || g->coefficients[0] == 0) return &zero;
    const int32_t factor[2] = {1, table_at(field.expTable, int64_t{i} + field.generatorBase - 1)};
    GenericGFPoly f;
    poly_genericGFPoly(factor, 2, &f);
    g = poly_multiply(g, &f);
  }
  return g;
}

// The long division of the data (from their first nonzero symbol) times
// x^ecCount by the monic generator in tmpPoly_multiply, with table arithmetic,
// as a shift register: the register holds the running remainder, and each
// symbol's feedback is the quotient coefficient that the division finds for
// it. Serves tables a caller has written; a set-up's own go through
// divide_packed.
inline void divide_by_generator(const int32_t *data, int32_t info_count, int32_t ecCount,
                                int32_t *checks) {
  const int32_t order = field.size - 1;
  tmpPoly_buildMonomial = GenericGFPoly{};
  int32_t *quotient = tmpPoly_buildMonomial.coefficients;
  const int32_t *g = tmpPoly_multiply.coefficients;

  // A negative logarithm stands for the element 0.
  int32_t log_g[TVK_POLY_CAPACITY];
  for (int32_t j = 1; j <= ecCount; ++j) log_g[j] = g[j] == 0 ? -1 : log_of(g[j]);
  int32_t reg[TVK_POLY_CAPACITY + 1] = {};  // reg[ecCount] stays 0: what shifts in
  for (int32_t i = 0; i < info_count; ++i) {
    const int32_t feedback = data[i] ^ reg[0];
    quotient[i] = feedback;
    const int32_t log_feedback = feedback == 0 ? -1 : log_of(feedback);
    for (int32_t j = 0; j < ecCount; ++j) {
      const bool zero_term = log_feedback < 0 || log_g[j + 1] < 0;
      reg[j] = reg[j + 1] ^ (zero_term ? 0 : multiply_logs(log_feedback, log_g[j + 1], order));
    }
  }
  for (int32_t j = 0; j < ecCount; ++j) checks[j] = reg[j];
  tmpPoly_buildMonomial.coefficientCount = info_count;
}

// Whether the data symbols are elements of the field, and where the first
// nonzero one is (data_count when they are all 0).
inline bool scan_data(const int32_t *symbols, int32_t data_count, int32_t *first) {
  const int32_t size = field.size;
  *first = data_count;
  bool in_field = true;
  for (int32_t i = data_count - 1; i >= 0; --i) {
    in_field &= symbols[i] >= 0 && symbols[i] < size;
    if (symbols[i] != 0) *first = i;
  }
  return in_field;
}

// Whether count >= 1 symbols from `symbols` share memory with a record: in
// unsigned arithmetic, whether the symbols' last byte lies at or after the
// record's first and their first before its end.
inline bool overlaps(const int32_t *symbols, int32_t count, const GenericGFPoly &record) {
  const uintptr_t length = sizeof(int32_t) * static_cast<size_t>(count);
  const uintptr_t last = reinterpret_cast<uintptr_t>(symbols) + length - 1;
  return last - reinterpret_cast<uintptr_t>(&record) < sizeof record + length - 1;
}

// The end of encode_from_tables for symbols that lie in the quotient's
// record: the same loads and stores in the same order as the other paths, so
// that the symbols end the same too.
__attribute__((noinline)) int32_t encode_in_quotient_record(const DegreeTables &d, int32_t *symbols,
                                                            int32_t data_count, int32_t ecCount) {
  int32_t first;
  if (!scan_data(symbols, data_count, &first)) return 0;
  int32_t *checks = symbols + data_count;
  const int32_t info_count = data_count - first;
  if (info_count == 0) {
    for (int32_t j = 0; j < ecCount; ++j) checks[j] = 0;
    return 1;
  }
  tmpPoly_buildMonomial = GenericGFPoly{};
  int32_t *quotient = tmpPoly_buildMonomial.coefficients;
  const uint64_t r = divide_packed(symbols + first, info_count, d.feedback, quotient);
  for (int32_t j = 0; j < ecCount; ++j) checks[j] = static_cast<int32_t>(r >> (4 * j) & 15);
  tmpPoly_buildMonomial.coefficientCount = info_count;
  return 1;
}

// encode over a primitive set-up's record from the tables of ecCount, with
// the counts within the limits.
inline int32_t encode_from_tables(const DegreeTables &d, int32_t *symbols, int32_t data_count,
                                  int32_t ecCount) {
  tmpPoly_build = kConstantOne;
  tmpPoly_multiply = d.generator;
  int32_t *checks = symbols + data_count;

  if (__builtin_expect(overlaps(symbols, data_count + ecCount, tmpPoly_buildMonomial), 0)) {
    return encode_in_quotient_record(d, symbols, data_count, ecCount);
  }

  // The register runs over leading zero symbols too, which leave it 0, and
  // keeps the quotient packed like the remainder, its last coefficient in
  // the low four bits.
  const uint64_t *feedback = d.feedback;
  uint32_t all_bits = 0;
  uint64_t reg = 0;
  uint64_t quotient = 0;
  for (const int32_t *p = symbols; p != checks; ++p) {
    const auto symbol = static_cast<uint32_t>(*p);
    all_bits |= symbol;
    const uint32_t f = (symbol ^ static_cast<uint32_t>(reg)) & 15;
    quotient = quotient << 4 | f;
    reg = (reg >> 4) ^ feedback[f];
  }
  // The size is a power of two: an element has no bit at or above it, and a
  // negative symbol has the sign bit.
  if ((all_bits & ~(static_cast<uint32_t>(field.size) - 1)) != 0) return 0;
  for (int32_t j = 0; j < ecCount; ++j) {
    checks[j] = static_cast<int32_t>(reg & 15);
    reg >>= 4;
  }
  // The quotient's record starts at its first nonzero coefficient, which is
  // the first nonzero data symbol (the generator is monic). All-zero data
  // make no division step and leave the record as it was.
  GenericGFPoly *out = quotient == 0 ? &discarded_quotient : &tmpPoly_buildMonomial;
  const auto lead = static_cast<uint32_t>(__builtin_clzll(quotient | 1)) / 4;  // zero nibbles
  uint64_t top = quotient << (4 * lead);
  *out = GenericGFPoly{};
  for (int32_t k = 0; k < data_count; ++k) {
    out->coefficients[k] = static_cast<int32_t>(top >> 60);
    top <<= 4;
  }
  out->coefficientCount = static_cast<int32_t>(16 - lead);
  return 1;
}

// encode over tables a caller has written since a primitive set-up of the
// present size, in a record that is no primitive set-up's (the second way at
// the top of this file), with the counts within the limits and the roots in
// the tables.
int32_t encode_over_written_tables(int32_t *symbols, int32_t data_count, int32_t ecCount) {
  tmpPoly_build = kConstantOne;
  primitive_generator(ecCount, &tmpPoly_multiply);

  int32_t first;
  if (!scan_data(symbols, data_count, &first)) return 0;
  int32_t *checks = symbols + data_count;
  if (first == data_count) {  // all-zero data: the remainder is 0, no division step
    for (int32_t j = 0; j < ecCount; ++j) checks[j] = 0;
    return 1;
  }
  divide_by_generator(symbols + first, data_count - first, ecCount, checks);
  return 1;
}

// encode with the counts within the limits, judging `field` as it stands
// (when it has changed since the last call, when the tables of ecCount checks
// are still to be built, or when they do not serve): the set-up's tables, the
// tables as a caller has written them, or a refusal after the general
// generator.
__attribute__((noinline)) int32_t encode_judging_field(int32_t *symbols, int32_t data_count,
                                                       int32_t ecCount) {
  SetupTables *t = tables_for_field();
  if (t != nullptr && ecCount <= t->max_degree) {
    return encode_from_tables(degree_tables(*t, ecCount), symbols, data_count, ecCount);
  }
  if (t == nullptr && tvk::rs::internal::field_is_usable() && roots_in_table(ecCount)) {
    return encode_over_written_tables(symbols, data_count, ecCount);
  }
  build_generator(ecCount);
  return 0;
}

// encode off the quick way: its refusals for counts outside the limits,
// tested in their order, then encode_judging_field.
__attribute__((noinline)) int32_t encode_checking_counts(int32_t *symbols, int32_t totalCount,
                                                         int32_t ecCount) {
  if (ecCount == 0) return 0;
  const int64_t data_count_wide = int64_t{totalCount} - ecCount;
  if (data_count_wide < 1) return 0;
  if (totalCount > TVK_POLY_CAPACITY) return 0;
  if (ecCount < 0) {
    tmpPoly_build = kConstantOne;  // the generator of a degree below 1
    return 0;
  }
  // From here 1 <= ecCount <= 15 and 1 <= dataCount <= 15.
  return encode_judging_field(symbols, static_cast<int32_t>(data_count_wide), ecCount);
}

// encode, for the exported function and the packet path alike. The quick
// way needs 1 <= ecCount <= 15, 1 <= dataCount <= 15 (in unsigned
// arithmetic, so that no difference overflows), totalCount <= 16, `field`
// unchanged and the tables of ecCount built.
inline int32_t encode_symbols(int32_t *symbols, int32_t totalCount, int32_t ecCount) {
  const uint32_t checks_less_one = static_cast<uint32_t>(ecCount) - 1u;
  const uint32_t data_less_one =
      static_cast<uint32_t>(totalCount) - static_cast<uint32_t>(ecCount) - 1u;
  if (__builtin_expect(checks_less_one < 15u && data_less_one < 15u &&
                           totalCount <= TVK_POLY_CAPACITY && field_matches() &&
                           (tables.ready >> ecCount & 1) != 0,
                       1)) {
    return encode_from_tables(tables.degree[ecCount], symbols,
                              static_cast<int32_t>(data_less_one) + 1, ecCount);
  }
  return encode_checking_counts(symbols, totalCount, ecCount);
}

// encode_packet over a primitive 16-element set-up's record with roots for
// two checks: a table look-up a nibble, and the scratch records written with
// what encode would leave (the generator, and the quotient from its first
// nonzero coefficient, which is where the data's first nonzero nibble is,
// since the generator is monic).
inline int32_t encode_packet_from_tables(const uint8_t *message) {
  const uint32_t a = message[0];
  const uint32_t b = message[1];
  const uint32_t(&packet)[4][16] = tables.packet;
  const uint32_t both =
      packet[0][a >> 4] ^ packet[1][a & 15] ^ packet[2][b >> 4] ^ packet[3][b & 15];
  tmpPoly_build = kConstantOne;
  tmpPoly_multiply = tables.degree[2].generator;
  if ((a | b) != 0) {
    const auto lead = static_cast<uint32_t>(__builtin_clz(a << 24 | b << 16)) / 4;  // 0 nibbles
    const uint32_t q = (both >> 8) << (4 * lead);  // the quotient from its first coefficient
    tmpPoly_buildMonomial =
        GenericGFPoly{{static_cast<int32_t>(q >> 12 & 15), static_cast<int32_t>(q >> 8 & 15),
                       static_cast<int32_t>(q >> 4 & 15), static_cast<int32_t>(q & 15)},
                      static_cast<int32_t>(4 - lead)};
  }
  return static_cast<int32_t>(both & 0xFF);
}

int32_t encode_message(const uint8_t *message, int32_t totalCount, int32_t ecCount) {
  if (totalCount > 6) return 0;  // the packet buffer holds six symbols
  int32_t packet[6] = {message[0] >> 4, message[0] & 15, message[1] >> 4, message[1] & 15, 0, 0};
  encode_symbols(packet, totalCount, ecCount);
  // Within 0..255 in a 16-element field; computed wrapping so that tables a
  // caller has overwritten cannot make it overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(packet[4]) * 16u +
                              static_cast<uint32_t>(packet[5]));
}

// encode_packet judging `field` as it stands (when it has changed since the
// last call, or when the packet tables are still to be built): the packet
// tables, or encode_msg's way when the set-up has none.
__attribute__((noinline)) int32_t encode_packet_judging_field(const uint8_t *message) {
  SetupTables *t = tables_for_field();
  if (t != nullptr && make_packet_tables(*t)) return encode_packet_from_tables(message);
  return encode_message(message, 6, 2);
}

}  // namespace

extern "C" {

GenericGFPoly *buildGenerator(int32_t degree) { return build_generator(degree); }

int32_t encode(int32_t *symbols, int32_t totalCount, int32_t ecCount) {
  return encode_symbols(symbols, totalCount, ecCount);
}

int32_t encode_msg(const uint8_t *message, int32_t totalCount, int32_t ecCount) {
  return encode_message(message, totalCount, ecCount);
}

int32_t encode_packet(const uint8_t *message) {
  if (__builtin_expect(field_matches() && tables.packet_ready, 1)) {
    return encode_packet_from_tables(message);
  }
  return encode_packet_judging_field(message);
}

}  // extern "C"
