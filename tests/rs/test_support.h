// Helpers of the encoder tests: record contents in and out. The reset and the
// reference field come from tests/support.
#ifndef TVK_TESTS_RS_TEST_SUPPORT_H
#define TVK_TESTS_RS_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/encoder_records.h"
#include "support/reference_field.h"
#include "tvk/rs_encoder.h"

namespace tvk::testing {

// Coefficients in use, highest degree first.
std::vector<int32_t> coefficients(const GenericGFPoly &p);

// Byte for byte the same record: every coefficient and the count.
bool same_record(const GenericGFPoly &a, const GenericGFPoly &b);

// A record built from the values (normal form).
GenericGFPoly poly(const std::vector<int32_t> &values);

// A record with exactly these 16 coefficients and count, unnormalised.
GenericGFPoly raw_poly(const std::vector<int32_t> &values, int32_t count);

}  // namespace tvk::testing

#endif  // TVK_TESTS_RS_TEST_SUPPORT_H
