#include "tvk/reader/utc_text.h"

#include <cstdio>

#include "reader/internal/out_of_memory.h"
#include "reader/internal/throwing.h"

namespace tvk::reader {
namespace {

// Floor division for a positive divisor.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b) < 0 ? 1 : 0); }

}  // namespace

namespace internal {

std::string UtcText(std::int64_t seconds) {
  constexpr std::int64_t kDay = 86400;
  const std::int64_t days = FloorDiv(seconds, kDay);  // |days| < 2^47: no overflow below
  const std::int64_t remainder = seconds % kDay;
  const std::int64_t second_of_day = remainder < 0 ? remainder + kDay : remainder;
  // Civil date from a day count, in 400-year eras that start on 0000-03-01 (day -719468),
  // so that the leap day ends each year of the era.
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t day_of_era = z - era * 146097;  // 0 .. 146096
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;  // 0 = March
  const std::int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0 || year > 9999) return {};
  char text[32];
  const int n = std::snprintf(
      text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(year),
      static_cast<int>(month), static_cast<int>(day), static_cast<int>(second_of_day / 3600),
      static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace internal

bool UtcText(std::int64_t seconds, std::string *text, Error *error) noexcept {
  return internal::GuardedText(text, error, [&] { return internal::UtcText(seconds); });
}

}  // namespace tvk::reader
