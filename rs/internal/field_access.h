// Bounded access to the field tables and records. The records are exported
// and callers may hand in any contents, so every index and count read from
// them goes through these helpers: an index outside a table reads as 0 and a
// count is clamped to the capacity.
#ifndef TVK_RS_INTERNAL_FIELD_ACCESS_H
#define TVK_RS_INTERNAL_FIELD_ACCESS_H

#include <stdint.h>

#include "tvk/gf.h"
#include "tvk/poly.h"

namespace tvk::rs::internal {

inline int32_t table_at(const int32_t (&table)[TVK_GF_CAPACITY], int64_t index) {
  return (index >= 0 && index < TVK_GF_CAPACITY) ? table[index] : 0;
}

inline int32_t count_of(const GenericGFPoly *p) {
  const int32_t n = p->coefficientCount;
  if (n < 0) return 0;
  return n > TVK_POLY_CAPACITY ? TVK_POLY_CAPACITY : n;
}

// Whether `field` holds exactly what gf_genericGF writes for a primitive
// polynomial of a size 2, 4, 8 or 16. Checks every table entry in use.
bool field_is_primitive_setup();

// What the last gf_genericGF found. The encoder judges `field` as it stands
// with field_is_primitive_setup; this note only decides what it does with a
// record that is no primitive set-up's: after a primitive set-up of the same
// size (tables a caller has written since), its masked table path, which
// gives meaningless results but never reads outside the tables; otherwise
// the general operations, and encode refuses.
struct SetupRecord {
  bool primitive;  // the last set-up was from a primitive polynomial
  int32_t size;    // its size, 2, 4, 8 or 16 when primitive
};
extern SetupRecord last_setup;

// True when the encoder takes its masked table path for a record that is no
// primitive set-up's: the last set-up was primitive and `size` still says so.
inline bool field_is_usable() { return last_setup.primitive && field.size == last_setup.size; }

}  // namespace tvk::rs::internal

#endif  // TVK_RS_INTERNAL_FIELD_ACCESS_H
