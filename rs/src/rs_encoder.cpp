// Generator polynomial, systematic encoder and packet encoder.
//
// After a set-up from a primitive polynomial, and within the documented
// limits, the generator products and the long division reduce to table
// arithmetic in registers and local arrays; those paths leave the scratch
// records exactly as the general polynomial operations would. Anything else
// takes the general operations (buildGenerator) or is refused (encode).
#include "tvk/rs_encoder.h"

#include "internal/field_access.h"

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
// built in tmpPoly_multiply. Every factor is monic, so no product has a
// leading zero to drop and none needs normalising.
void primitive_generator(int32_t degree) {
  const int32_t order = field.size - 1;
  tmpPoly_multiply = kConstantOne;
  int32_t *g = tmpPoly_multiply.coefficients;
  g[1] = exp_of(field.generatorBase);  // x + alpha^base
  for (int32_t i = 2; i <= degree; ++i) {
    const int32_t root = exp_of(i + field.generatorBase - 1);
    const int32_t root_log = log_of(root);
    for (int32_t j = i; j >= 2; --j) g[j] ^= multiply_by_log(g[j - 1], root_log, order);
    g[1] ^= root;  // g[0] is 1
  }
  tmpPoly_multiply.coefficientCount = degree + 1;
}

GenericGFPoly *build_generator(int32_t degree) {
  tmpPoly_build = kConstantOne;
  if (degree < 1) return &tmpPoly_build;
  if (degree >= TVK_POLY_CAPACITY) return &zero;  // no record holds it

  if (tvk::rs::internal::field_is_usable() && roots_in_table(degree)) {
    primitive_generator(degree);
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
// x^ecCount by the monic generator, as a shift register: the register holds
// the running remainder, and each symbol's feedback is the quotient
// coefficient that the division finds for it.
inline void divide_by_generator(const int32_t *data, int32_t info_count, int32_t ecCount,
                                int32_t *checks) {
  const int32_t order = field.size - 1;
  tmpPoly_buildMonomial = GenericGFPoly{};
  int32_t *quotient = tmpPoly_buildMonomial.coefficients;
  const int32_t *g = tmpPoly_multiply.coefficients;

  if (ecCount == 2) {  // the packet code: a register held in two values, about a third faster
    const int32_t g1 = g[1], log_g2 = log_of(g[2]);
    const int32_t log_g1 = log_of(g1);
    int32_t r0 = 0, r1 = 0;
    for (int32_t i = 0; i < info_count; ++i) {
      const int32_t feedback = data[i] ^ r0;
      quotient[i] = feedback;
      if (feedback == 0) {
        r0 = r1;
        r1 = 0;
        continue;
      }
      const int32_t log_feedback = log_of(feedback);
      r0 = r1 ^ (g1 == 0 ? 0 : multiply_logs(log_feedback, log_g1, order));
      r1 = multiply_logs(log_feedback, log_g2, order);
    }
    checks[0] = r0;
    checks[1] = r1;
  } else {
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
  }
  tmpPoly_buildMonomial.coefficientCount = info_count;
}

// encode, for the exported function and the packet path alike.
inline int32_t encode_symbols(int32_t *symbols, int32_t totalCount, int32_t ecCount) {
  if (ecCount == 0) return 0;
  const int64_t data_count_wide = int64_t{totalCount} - ecCount;
  if (data_count_wide < 1) return 0;
  if (totalCount > TVK_POLY_CAPACITY) return 0;
  if (ecCount < 0) {
    tmpPoly_build = kConstantOne;  // the generator of a degree below 1
    return 0;
  }
  // From here 1 <= ecCount <= 15 and 1 <= dataCount <= 15.
  if (!tvk::rs::internal::field_is_usable() || !roots_in_table(ecCount)) {
    build_generator(ecCount);
    return 0;
  }

  tmpPoly_build = kConstantOne;
  primitive_generator(ecCount);

  const int32_t data_count = static_cast<int32_t>(data_count_wide);
  const int32_t size = field.size;
  int32_t first = data_count;
  bool in_field = true;
  for (int32_t i = data_count - 1; i >= 0; --i) {
    in_field &= symbols[i] >= 0 && symbols[i] < size;
    if (symbols[i] != 0) first = i;
  }
  if (!in_field) return 0;

  int32_t *checks = symbols + data_count;
  if (first == data_count) {  // all-zero data: the remainder is 0, no division step
    for (int32_t j = 0; j < ecCount; ++j) checks[j] = 0;
    return 1;
  }
  divide_by_generator(symbols + first, data_count - first, ecCount, checks);
  return 1;
}

}  // namespace

extern "C" {

GenericGFPoly *buildGenerator(int32_t degree) { return build_generator(degree); }

int32_t encode(int32_t *symbols, int32_t totalCount, int32_t ecCount) {
  return encode_symbols(symbols, totalCount, ecCount);
}

int32_t encode_msg(const uint8_t *message, int32_t totalCount, int32_t ecCount) {
  if (totalCount > 6) return 0;  // the packet buffer holds six symbols
  int32_t packet[6] = {message[0] >> 4, message[0] & 15, message[1] >> 4, message[1] & 15, 0, 0};
  encode_symbols(packet, totalCount, ecCount);
  // Within 0..255 in a 16-element field; computed wrapping so that tables a
  // caller has overwritten cannot make it overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(packet[4]) * 16u +
                              static_cast<uint32_t>(packet[5]));
}

int32_t encode_packet(const uint8_t *message) { return encode_msg(message, 6, 2); }

}  // extern "C"
