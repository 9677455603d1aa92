#include "tvk/reader/utc_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <random>
#include <string>

#include "shown.h"
#include "support/seed.h"

namespace tvk::reader {
namespace {

constexpr std::int64_t kYear0 = -62167219200;      // 0000-01-01T00:00:00Z
constexpr std::int64_t kYear10000 = 253402300800;  // 10000-01-01T00:00:00Z
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

TEST(UtcText, KnownInstants) {
  struct Case {
    std::int64_t seconds;
    const char *text;  // "" where the year has no four digits
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {-2203891200, "1900-03-01T00:00:00Z"},
      {1797906595, "2026-12-22T02:29:55Z"},
      {-30610224000, "1000-01-01T00:00:00Z"},
      {-30610224001, "0999-12-31T23:59:59Z"},         // zero-padded, as ISO 8601 has it
      {kYear0 + 86400 * 59, "0000-02-29T00:00:00Z"},  // year 0 is a leap year
      {kYear0, "0000-01-01T00:00:00Z"},
      {kYear0 - 1, ""},
      {kYear10000 - 1, "9999-12-31T23:59:59Z"},
      {kYear10000, ""},
      // Years 2^31 .. 2^31 + 1899, where a struct tm's year still fits but year + 1900 no
      // longer does in an int.
      {67767976233532800, ""},
      {std::int64_t{1} << 62, ""},
      {-(std::int64_t{1} << 62), ""},
      {kInt64Max, ""},
      {kInt64Min, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(testing::UtcOf(c.seconds), c.text) << c.seconds;
  }
}

// Wherever libc's gmtime is exact (every four-digit year), the text is what it says.
TEST(UtcText, AgreesWithGmtimeOverFourDigitYears) {
  std::mt19937_64 rng(testing::TestSeed());
  std::uniform_int_distribution<std::int64_t> instant(kYear0, kYear10000 - 1);
  for (int trial = 0; trial < 100000; ++trial) {
    const std::int64_t seconds = instant(rng);
    const auto t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    ASSERT_NE(gmtime_r(&t, &parts), nullptr) << seconds;
    char want[80];
    (void)std::snprintf(want, sizeof want, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                        parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    ASSERT_EQ(testing::UtcOf(seconds), want) << seconds;
  }
}

}  // namespace
}  // namespace tvk::reader
