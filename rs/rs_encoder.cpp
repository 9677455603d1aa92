// Generator polynomial, systematic encoder and packet encoder.
//
// On a field set up from a primitive polynomial, and within the documented
// limits, the generator products and the long division reduce to plain
// table arithmetic on local arrays; those paths write the scratch records
// exactly as the general polynomial operations would leave them. Anything
// else takes the general operations (buildGenerator) or is refused (encode).
#include "tvk/rs_encoder.h"

#include <string.h>

#include "internal/field_access.h"

using tvk::table_at;

namespace {

// Multiplication of two nonzero field elements of a primitive set-up, whose
// logarithms lie within 0 .. order-1.
inline int32_t multiply_elements(int32_t log_a, int32_t log_b, int32_t order) {
  int32_t sum = log_a + log_b;
  if (sum >= order) sum -= order;
  return field.expTable[sum];
}

void write_record(GenericGFPoly *out, const int32_t *values, int32_t count) {
  memset(out->coefficients, 0, sizeof(out->coefficients));
  memcpy(out->coefficients, values, sizeof(values[0]) * static_cast<size_t>(count));
  out->coefficientCount = count;
}

// Whether every root alpha^(base + i - 1), i = 1 .. degree, is a power that
// the set-up wrote.
bool roots_in_table(int32_t degree) {
  const int64_t base = field.generatorBase;
  return base >= 0 && base + degree - 1 <= int64_t{field.size} - 1;
}

GenericGFPoly *build_generator(int32_t degree, bool primitive_field) {
  const int32_t constant_one = 1;
  write_record(&tmpPoly_build, &constant_one, 1);
  if (degree < 1) return &tmpPoly_build;

  if (primitive_field && degree < TVK_POLY_CAPACITY && roots_in_table(degree)) {
    // Every factor is monic and every root a nonzero element, so no product
    // ever has a leading zero to drop.
    const int32_t order = field.size - 1;
    int32_t g[TVK_POLY_CAPACITY] = {1};
    for (int32_t i = 1; i <= degree; ++i) {
      const int32_t root_log = field.logTable[field.expTable[i + field.generatorBase - 1]];
      for (int32_t j = i; j >= 1; --j) {
        if (g[j - 1] != 0) g[j] ^= multiply_elements(field.logTable[g[j - 1]], root_log, order);
      }
    }
    write_record(&tmpPoly_multiply, g, degree + 1);
    return &tmpPoly_multiply;
  }

  // General path: any field contents, any degree. A product that is zero or
  // too large for a record comes back as &zero, and so would every later
  // one, so the loop stops there.
  GenericGFPoly *g = &tmpPoly_build;
  for (int64_t i = 1; i <= degree; ++i) {
    if (g->coefficients[0] == 0) return &zero;
    const int32_t factor[2] = {1, table_at(field.expTable, i + field.generatorBase - 1)};
    GenericGFPoly f;
    poly_genericGFPoly(factor, 2, &f);
    g = poly_multiply(g, &f);
  }
  return g;
}

}  // namespace

extern "C" {

GenericGFPoly *buildGenerator(int32_t degree) {
  return build_generator(degree, tvk::field_is_primitive_setup());
}

int32_t encode(int32_t *symbols, int32_t totalCount, int32_t ecCount) {
  if (ecCount == 0) return 0;
  const int64_t data_count_wide = int64_t{totalCount} - ecCount;
  if (data_count_wide < 1) return 0;
  if (totalCount > TVK_POLY_CAPACITY) return 0;

  const bool primitive_field = tvk::field_is_primitive_setup();
  const GenericGFPoly *generator = build_generator(ecCount, primitive_field);
  if (ecCount < 0) return 0;

  // From here 1 <= ecCount <= 15 and 1 <= dataCount <= 15.
  const int32_t data_count = static_cast<int32_t>(data_count_wide);
  if (!primitive_field || !roots_in_table(ecCount)) return 0;
  const int32_t size = field.size;
  int32_t first = data_count;
  for (int32_t i = data_count - 1; i >= 0; --i) {
    if (symbols[i] < 0 || symbols[i] >= size) return 0;
    if (symbols[i] != 0) first = i;
  }

  int32_t *checks = symbols + data_count;
  if (first == data_count) {  // all-zero data: the remainder is 0, no division step
    memset(checks, 0, sizeof(checks[0]) * static_cast<size_t>(ecCount));
    return 1;
  }

  // Synthetic division of info(x) * x^ecCount by the monic generator. The
  // quotient is what the long division accumulates in tmpPoly_buildMonomial.
  const int32_t info_count = data_count - first;
  const int32_t order = size - 1;
  int32_t generator_log[TVK_POLY_CAPACITY];
  for (int32_t j = 1; j <= ecCount; ++j) {
    const int32_t c = generator->coefficients[j];
    generator_log[j] = c == 0 ? -1 : field.logTable[c];
  }
  int32_t work[TVK_POLY_CAPACITY] = {};
  memcpy(work, symbols + first, sizeof(work[0]) * static_cast<size_t>(info_count));
  int32_t quotient[TVK_POLY_CAPACITY] = {};
  for (int32_t i = 0; i < info_count; ++i) {
    const int32_t lead = work[i];
    quotient[i] = lead;
    if (lead == 0) continue;
    const int32_t lead_log = field.logTable[lead];
    for (int32_t j = 1; j <= ecCount; ++j) {
      if (generator_log[j] >= 0)
        work[i + j] ^= multiply_elements(lead_log, generator_log[j], order);
    }
  }
  write_record(&tmpPoly_buildMonomial, quotient, info_count);
  memcpy(checks, work + info_count, sizeof(checks[0]) * static_cast<size_t>(ecCount));
  return 1;
}

int32_t encode_msg(const uint8_t *message, int32_t totalCount, int32_t ecCount) {
  if (totalCount > 6) return 0;  // the packet buffer holds six symbols
  int32_t packet[6] = {message[0] >> 4, message[0] & 15, message[1] >> 4, message[1] & 15, 0, 0};
  encode(packet, totalCount, ecCount);
  return packet[4] * 16 + packet[5];
}

int32_t encode_packet(const uint8_t *message) { return encode_msg(message, 6, 2); }

}  // extern "C"
