// Helpers shared by the encoder tests.
#ifndef TVK_TESTS_RS_TEST_SUPPORT_H
#define TVK_TESTS_RS_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tvk/rs_encoder.h"

namespace tvk_test {

// Puts every process-wide record back to its state at load: all zero.
void reset_to_load_state();

// Coefficients in use, highest degree first.
std::vector<int32_t> coefficients(const GenericGFPoly &p);

// Byte for byte the same record: every coefficient and the count.
bool same_record(const GenericGFPoly &a, const GenericGFPoly &b);

// A record built from the values (normal form).
GenericGFPoly poly(const std::vector<int32_t> &values);

// A record with exactly these 16 coefficients and count, unnormalised.
GenericGFPoly raw_poly(const std::vector<int32_t> &values, int32_t count);

// Field arithmetic computed from the polynomial itself, without tables:
// an independent reference for the table-driven code.
struct ReferenceField {
  int32_t primitive;
  int32_t size;
  int32_t multiply(int32_t a, int32_t b) const;
  int32_t power_of_alpha(int64_t k) const;
  // value of a polynomial (highest degree first) at x
  int32_t evaluate(const std::vector<int32_t> &coefficients, int32_t x) const;
};

}  // namespace tvk_test

#endif  // TVK_TESTS_RS_TEST_SUPPORT_H
