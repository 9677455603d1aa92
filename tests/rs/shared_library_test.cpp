// The shipped library, linked as a consumer links it.
#include <gtest/gtest.h>

#include "tvk/rs_encoder.h"

TEST(SharedLibraryTest, PacketsThroughTheExportedNames) {
  gf_genericGF(19, 16, 1);
  const uint8_t message[2] = {0x12, 0x34};
  EXPECT_EQ(encode_packet(message), 0xC3);
  EXPECT_EQ(field.size, 16);
  EXPECT_EQ(tmpPoly_multiply.coefficientCount, 3);
  EXPECT_EQ(tmpPoly_build.coefficients[0], 1);
}
