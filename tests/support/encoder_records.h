// The encoder's exported process-wide records, for tests and fuzzers that
// snapshot them or put them back to their state at load. Header-only, no gtest.
#ifndef TVK_TESTS_SUPPORT_ENCODER_RECORDS_H
#define TVK_TESTS_SUPPORT_ENCODER_RECORDS_H

#include <cstring>

#include "tvk/gf.h"
#include "tvk/poly.h"

namespace tvk::testing {

constexpr int kEncoderRecordCount = 7;

// zero, one and the five tmpPoly_ records, in their header's order.
inline GenericGFPoly *encoder_record(int index) {
  GenericGFPoly *const records[kEncoderRecordCount] = {&zero,
                                                       &one,
                                                       &tmpPoly_build,
                                                       &tmpPoly_buildMonomial,
                                                       &tmpPoly_multiply,
                                                       &tmpPoly_multiplyByMonomial,
                                                       &tmpPoly_t};
  return records[index];
}

// The encoder's state at load: `field` and every exported record zero-filled.
// The one reset of the tests and the fuzzer.
inline void reset_to_load_state() {
  std::memset(&field, 0, sizeof(field));
  for (int i = 0; i < kEncoderRecordCount; ++i) {
    std::memset(encoder_record(i), 0, sizeof(GenericGFPoly));
  }
}

}  // namespace tvk::testing

#endif  // TVK_TESTS_SUPPORT_ENCODER_RECORDS_H
