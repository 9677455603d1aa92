/*
 * Moves coefficients between encoder records and vectors; poly goes through the encoder's own
 * constructor function, raw_poly fills the fields directly.
 */
#include "test_support.h"

#include <cstring>

namespace tvk::testing {

std::vector<int32_t> coefficients(const GenericGFPoly &p) {
  return std::vector<int32_t>(p.coefficients, p.coefficients + p.coefficientCount);
}

bool same_record(const GenericGFPoly &a, const GenericGFPoly &b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

GenericGFPoly poly(const std::vector<int32_t> &values) {
  GenericGFPoly p;
  poly_genericGFPoly(values.data(), static_cast<int32_t>(values.size()), &p);
  return p;
}

GenericGFPoly raw_poly(const std::vector<int32_t> &values, int32_t count) {
  GenericGFPoly p{};
  // Values past the sixteenth are dropped, and missing ones stay zero from the braces above.
  for (size_t i = 0; i < values.size() && i < 16; ++i) p.coefficients[i] = values[i];
  p.coefficientCount = count;
  return p;
}

}  // namespace tvk::testing
