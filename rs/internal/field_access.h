// Bounded access to the field tables and records. The records are exported
// and callers may hand in any contents, so every index and count read from
// them goes through these helpers: an index outside a table reads as 0 and a
// count is clamped to the capacity.
#ifndef TVK_RS_INTERNAL_FIELD_ACCESS_H
#define TVK_RS_INTERNAL_FIELD_ACCESS_H

#include <stdint.h>

#include "tvk/gf.h"
#include "tvk/poly.h"

namespace tvk {

inline int32_t table_at(const int32_t (&table)[TVK_GF_CAPACITY], int64_t index) {
  return (index >= 0 && index < TVK_GF_CAPACITY) ? table[index] : 0;
}

inline int32_t count_of(const GenericGFPoly *p) {
  const int32_t n = p->coefficientCount;
  if (n < 0) return 0;
  return n > TVK_POLY_CAPACITY ? TVK_POLY_CAPACITY : n;
}

// The field as the encoder's fast paths need it: a size of 2, 4, 8 or 16 and
// tables as a set-up from a primitive polynomial writes them (the powers run
// through every nonzero element once and the logarithms invert them).
bool field_is_primitive_setup();

}  // namespace tvk

#endif  // TVK_RS_INTERNAL_FIELD_ACCESS_H
