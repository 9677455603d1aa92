// bridge_format against C-locale snprintf, and its bounds.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "bridge/internal/bridge_format.h"
#include "support/dependency.h"
#include "support/seed.h"

namespace {

// The longest %f text of a double is that of the negated maximum: a sign, 309 digits, a point and
// six decimals, 317 characters, so 400 bytes hold it with its terminator. EXPECT is used because
// ASSERT needs a function that returns void.
std::string ours(double v) {
  char out[400];
  const BridgeArg arg = bridge_argReal(v);
  EXPECT_GE(bridge_format(out, sizeof out, "%f", &arg, 1), 0);
  return out;
}

std::string libc(double v) {
  char out[400];
  (void)std::snprintf(out, sizeof out, "%f", v);
  return out;
}

// Copying the bytes keeps the pattern as it is, so NaNs, infinities and subnormals can all come
// out.
double fromBits(uint64_t bits) {
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

TEST(Format, RealMatchesPrintfOnEdges) {
  // snprintf takes its decimal separator from the process locale, so the reference text is only
  // fixed once the locale is.
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  // The value 0.0078125 is exactly 2^-7, a true tie at the sixth decimal, while 0.0000005 has no
  // exact binary form and rounds by what is really stored. 9007199254740993.0 is 2^53 + 1, which a
  // double cannot hold.
  const double edges[] = {0.0,
                          -0.0,
                          0.7,
                          0.7f,
                          1.0,
                          -1.0,
                          0.5,
                          1.5,
                          2.5,
                          0.0000005,
                          0.0000015,
                          0.0000025,
                          0.0078125,
                          -0.0078125,
                          0.0000004999999,
                          1e-7,
                          -1e-9,
                          999999.9999995,
                          9.9999995,
                          123456789.123456789,
                          1e15,
                          1e16 + 1,
                          9007199254740993.0,
                          1e22,
                          1e300,
                          std::numeric_limits<double>::max(),
                          -std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::min(),
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN()};
  for (double v : edges) {
    // Comparing texts rather than doubles lets NaN match itself and tells -0.0 from 0.0.
    EXPECT_EQ(libc(v), ours(v)) << "bits " << std::hexfloat << v;
  }
}

TEST(Format, RealMatchesPrintfOnRandomValues) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  std::mt19937_64 rng(tvk::testing::TestSeed());
  std::uniform_int_distribution<int> small(-30, 60);
  for (int i = 0; i < 200000; ++i) {
    double v = 0;
    switch (i % 4) {
      case 0:  // any bit pattern
        v = fromBits(rng());
        break;
      case 1: {  // a float, as the volume is
        const auto bits = static_cast<uint32_t>(rng());
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        v = f;
        break;
      }
      case 2:  // a modest magnitude, where the decimals matter
        // The shift leaves 53 random bits, which a double holds exactly. Scaling by small - 53
        // puts the value below 2^small, so below 2^-30 at the least and 2^60 at the most.
        v = std::ldexp(static_cast<double>(rng() >> 11), small(rng) - 53);
        break;
      default:  // near a tie of the seventh decimal
        // The range is about -1000 to 1000. A draw of 700000000 gives 700.0000005 - 1000, close to
        // -299.9999995, and rounding in the arithmetic moves it slightly to either side of the
        // tie.
        v = (static_cast<double>(rng() % 2000000001) + 0.5) / 1e6 - 1000.0;
        break;
    }
    // ASSERT stops at the first mismatch instead of reporting up to 200000, and i % 4 tells which
    // kind of value it was.
    ASSERT_EQ(libc(v), ours(v)) << "i " << i << " value " << std::hexfloat << v;
  }
}

TEST(Format, IgnoresTheLocale) {
  TVK_REQUIRE_DEPENDENCY(tvk::testing::LocaleAvailable(TVK_TEST_LOCALE),
                         tvk::testing::LocaleInstallHint(TVK_TEST_LOCALE));
  // Without this check the test could pass under a locale with a decimal point and prove nothing.
  EXPECT_EQ("0,700000", libc(0.7));  // the locale is in force
  char out[100];
  // Widened to double, 0.7f is about 0.69999999, which six decimals round back to 0.700000.
  const BridgeArg args[] = {bridge_argReal(static_cast<double>(0.7f)), bridge_argInt(-5)};
  ASSERT_GE(bridge_format(out, sizeof out, "volume=%f&duration=%d", args, 2), 0);
  EXPECT_STREQ("volume=0.700000&duration=-5", out);
  (void)std::setlocale(LC_ALL, "C");
}

TEST(Format, Conversions) {
  struct Case {
    const char *format;
    BridgeArg arg;
    const char *want;
  };
  // The 2 in %02X is a minimum width, so 0x1234 keeps its four digits. INT32_MIN has no positive
  // counterpart in 32 bits, and %% uses up no argument.
  const Case cases[] = {
      {"[%s]", bridge_argText(""), "[]"},
      {"%s", bridge_argText("a&b=c"), "a&b=c"},
      {"%d", bridge_argInt(0), "0"},
      {"%d", bridge_argInt(-5), "-5"},
      {"%d", bridge_argInt(INT32_MIN), "-2147483648"},
      {"%d", bridge_argInt(INT32_MAX), "2147483647"},
      {"%02X", bridge_argUnsigned(0), "00"},
      {"%02X", bridge_argUnsigned(0x0A), "0A"},
      {"%02X", bridge_argUnsigned(0xFF), "FF"},
      {"%02X", bridge_argUnsigned(0x1234), "1234"},
      {"100%% %d", bridge_argInt(1), "100% 1"},
  };
  for (const Case &c : cases) {
    char out[64];
    const int n = bridge_format(out, sizeof out, c.format, &c.arg, 1);
    EXPECT_STREQ(c.want, out) << c.format;
    EXPECT_EQ(static_cast<int>(std::strlen(c.want)), n) << c.format;
  }
}

TEST(Format, RefusesMismatchesAndOtherConversions) {
  struct Case {
    const char *format;
    size_t count;
  };
  // Both arguments are integers, so %s and %f fail on type. The counts 0 and 2 for one %d, and 2
  // for three, cover missing and left-over arguments.
  const BridgeArg args[] = {bridge_argInt(1), bridge_argInt(2)};
  const Case cases[] = {{"%s", 1}, {"%f", 1}, {"%x", 1},     {"%5d", 1}, {"%02x", 1},
                        {"%d", 0}, {"%d", 2}, {"%d%d%d", 2}, {"%", 1},   {"%n", 1}};
  for (const Case &c : cases) {
    // The buffer starts non-empty so that the empty string expected below proves the refusal
    // cleared it.
    char out[16] = "untouched";
    EXPECT_EQ(-1, bridge_format(out, sizeof out, c.format, args, c.count)) << c.format;
    EXPECT_STREQ("", out) << c.format;
  }
}

TEST(Format, NeverWritesPastTheCapacity) {
  // Texts and plain characters alike: every prefix that fits is written, the
  // first byte is then cleared, and nothing at or past the capacity changes.
  struct Case {
    const char *format;
    size_t count;
    const char *want;
  };
  const BridgeArg arg = bridge_argText("cdef");
  // The capacity can run out in plain text before or after an inserted text, or inside it.
  const Case cases[] = {{"ab%s", 1, "abcdef"}, {"abcdef", 0, "abcdef"}, {"%sgh", 1, "cdefgh"}};
  for (const Case &c : cases) {
    const size_t length = std::strlen(c.want);
    // For a length of 6 this tries 0 to 8: 6 still fails for want of the terminator, and 7 is the
    // first to succeed, returning 6.
    for (size_t capacity = 0; capacity <= length + 2; ++capacity) {
      // Twelve bytes leave at least four marked ones beyond the largest capacity, 8.
      char out[12];
      std::memset(out, '#', sizeof out);
      const int n = bridge_format(out, capacity, c.format, &arg, c.count);
      EXPECT_EQ(capacity > length ? static_cast<int>(length) : -1, n) << c.format << capacity;
      for (size_t i = capacity; i < sizeof out; ++i) {
        EXPECT_EQ('#', out[i]) << c.format << " capacity " << capacity << " byte " << i;
      }
      // With capacity 0 nothing may be written, not even a terminator, so out is no string that
      // could be compared.
      if (capacity > 0) {
        EXPECT_STREQ(capacity > length ? c.want : "", out) << c.format << capacity;
      }
    }
  }
}

}  // namespace
