// Field set-up and element arithmetic over the process-wide `field`.
#include "tvk/gf.h"

#include <stddef.h>

#include "rs/internal/field_access.h"

GenericGF field;

// The records are read by callers directly: their layout is interface.
static_assert(sizeof(GenericGF) == 140, "GenericGF is 35 int32 values");
static_assert(offsetof(GenericGF, expTable) == 0, "expTable first");
static_assert(offsetof(GenericGF, logTable) == 64, "logTable after 16 powers");
static_assert(offsetof(GenericGF, size) == 128, "size after the tables");
static_assert(offsetof(GenericGF, primitive) == 132, "primitive after size");
static_assert(offsetof(GenericGF, generatorBase) == 136, "generatorBase last");
static_assert(sizeof(GenericGFPoly) == 68, "GenericGFPoly is 17 int32 values");
static_assert(offsetof(GenericGFPoly, coefficients) == 0, "coefficients first");
static_assert(offsetof(GenericGFPoly, coefficientCount) == 64, "count after 16 coefficients");

using tvk::rs::internal::table_at;

extern "C" {

void gf_genericGF(int32_t primitive, int32_t size, int32_t generatorBase) {
  field.size = size;
  field.primitive = primitive;
  field.generatorBase = generatorBase;

  if (size >= 1) {
    const int32_t written = size < TVK_GF_CAPACITY ? size : TVK_GF_CAPACITY;
    int64_t x = 1;  // wide: a size that is no power of two can leave x near 2^31
    for (int32_t i = 0; i < written; ++i) {
      field.expTable[i] = static_cast<int32_t>(x);
      x *= 2;
      if (x >= size) x = (x ^ primitive) & (size - 1);
    }
  }
  if (size >= 2) {
    const int32_t last = size - 1 < TVK_GF_CAPACITY ? size - 1 : TVK_GF_CAPACITY;
    for (int32_t i = 0; i < last; ++i) {
      const int32_t element = field.expTable[i];
      if (element >= 0 && element < TVK_GF_CAPACITY) field.logTable[element] = i;
    }
  }

  const int32_t zero_value = 0;
  const int32_t one_value = 1;
  poly_genericGFPoly(&zero_value, 1, &zero);
  poly_genericGFPoly(&one_value, 1, &one);

  tvk::rs::internal::last_setup.primitive = tvk::rs::internal::field_is_primitive_setup();
  tvk::rs::internal::last_setup.size = size;
}

int32_t gf_buildMonomial(int32_t degree, int32_t coefficient, GenericGFPoly *out) {
  if (degree < 0 || degree >= TVK_POLY_CAPACITY) return 0;
  if (coefficient == 0) {
    poly_genericGFPoly(zero.coefficients, zero.coefficientCount, out);
    return 1;
  }
  int32_t terms[TVK_POLY_CAPACITY] = {coefficient};
  poly_genericGFPoly(terms, degree + 1, out);
  return 1;
}

int32_t gf_addOrSubtract(int32_t a, int32_t b) { return a ^ b; }

int32_t gf_exp(int32_t a) { return table_at(field.expTable, a); }

int32_t gf_log(int32_t a) { return a == 0 ? -10 : table_at(field.logTable, a); }

int32_t gf_inverse(int32_t a) {
  if (a == 0) return 0;
  return table_at(field.expTable, int64_t{field.size} - 1 - int64_t{table_at(field.logTable, a)});
}

int32_t gf_multiply(int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  const int64_t order = int64_t{field.size} - 1;
  if (order < 1) return 0;
  const int64_t sum = int64_t{table_at(field.logTable, a)} + table_at(field.logTable, b);
  return table_at(field.expTable, sum % order);
}

}  // extern "C"

namespace tvk::rs::internal {

SetupRecord last_setup;

bool field_is_primitive_setup() {
  const int32_t size = field.size;
  if (size != 2 && size != 4 && size != 8 && size != 16) return false;
  // The tables must be exactly what gf_genericGF writes for `primitive`: each
  // power is the previous one times x, reduced; every logarithm inverts its
  // power, which makes the powers distinct; and they wrap to 1 after size - 1
  // steps, which is what makes the polynomial primitive. gf_genericGF runs
  // it for its note, the encoder whenever `field` has changed between calls.
  const int32_t mask = size - 1;
  bool ok = field.expTable[0] == 1 && field.expTable[mask] == 1;
  for (int32_t i = 0; i < mask; ++i) {
    const int32_t element = field.expTable[i];
    const int32_t doubled = (element & 15) * 2;
    const int32_t next = doubled >= size ? ((doubled ^ field.primitive) & mask) : doubled;
    ok &= (element > 0) & (element < size) & (field.logTable[element & 15] == i) &
          (field.expTable[i + 1] == next);
  }
  return ok;
}

}  // namespace tvk::rs::internal
