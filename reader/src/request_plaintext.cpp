/*
 * Takes apart a plaintext of the form "uid=...&content=...&volume=...&duration=...&appid=..." and
 * refuses one that strays from that form. Parse works from both ends: the uid is cut off at the
 * front and the last three fields at the back, so whatever lies between is content and may itself
 * hold '&' or '='. The helpers get a slice plus its offset in the plaintext, so a refusal names a
 * position in the whole text. Fields are gathered in a local object and reach the caller only when
 * every check has passed.
 */
#include "tvk/reader/request_plaintext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "reader/internal/describe.h"
#include "reader/internal/out_of_memory.h"
#include "reader/internal/refusal.h"

namespace tvk::reader {
namespace {

using internal::Refuse;

constexpr std::string_view kUidKey = "uid=";
// Carries its '&', unlike the three keys below: Parse compares it at the '&' itself, while
// ValueStart compares those one byte after theirs.
constexpr std::string_view kContentKey = "&content=";
constexpr std::string_view kVolumeKey = "volume=";
constexpr std::string_view kDurationKey = "duration=";
constexpr std::string_view kAppidKey = "appid=";

std::string At(std::size_t position) {
  return " (plaintext byte " + std::to_string(position) + ")";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Spelled-out ASCII ranges keep the answer independent of the locale and well defined for negative
// char values, which std::isalnum does not promise.
bool IsAppidChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}

// Index of the first byte of `text` that breaks "digits without a leading zero unless the
// only one", or npos when it is sound. The empty text breaks it at 0.
std::size_t CheckDecimal(std::string_view text) {
  if (text.empty()) return 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return i;
  }
  // Tested after the loop, so a stray byte wins over a leading zero: "0x" gives 1, "007" gives 0.
  if (text.size() > 1 && text[0] == '0') return 0;
  return std::string_view::npos;
}

// `field` is the text after "volume=", starting at plaintext offset `base`.
bool ParseVolume(std::string_view field, std::size_t base, RequestFields *fields, Error *error) {
  // The sign is split off so that CheckDecimal sees digits only; "-0.000000" is accepted here,
  // unlike "-0" as a duration.
  const bool negative = !field.empty() && field[0] == '-';
  const std::string_view body = field.substr(negative ? 1 : 0);
  const std::size_t body_base = base + (negative ? 1 : 0);
  const double sign = negative ? -1.0 : 1.0;
  if (body == "inf") {
    fields->volume = sign * std::numeric_limits<double>::infinity();
  } else if (body == "nan") {
    // copysign sets the sign bit itself; multiplying a NaN by -1 does not reliably do so.
    fields->volume = std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  } else {
    const std::size_t point = body.find('.');
    // Without a point this is the entire body, so a bad byte is reported ahead of the missing
    // point: "12a" is refused at its 'a'.
    const std::string_view whole = body.substr(0, point);
    const std::size_t bad = CheckDecimal(whole);
    if (bad != std::string_view::npos) {
      return Refuse(error, Failure::kPlaintext, body_base + bad,
                    "volume is not a number printed with six decimals" + At(body_base + bad));
    }
    if (point == std::string_view::npos) {
      return Refuse(error, Failure::kPlaintext, body_base + body.size(),
                    "volume has no decimal point" + At(body_base + body.size()));
    }
    const std::string_view decimals = body.substr(point + 1);
    // Stops at six, so a seventh byte is refused by the count below, whatever it is.
    for (std::size_t i = 0; i < decimals.size() && i < 6; ++i) {
      if (!IsDigit(decimals[i])) {
        const std::size_t at = body_base + point + 1 + i;
        return Refuse(error, Failure::kPlaintext, at, "volume decimal is not a digit" + At(at));
      }
    }
    if (decimals.size() != 6) {
      // Points at the first surplus byte, or at the field's end when decimals are missing: for
      // "1.5" that is base + 3, for "1.2345678" base + 8.
      const std::size_t at = body_base + point + 1 + std::min<std::size_t>(decimals.size(), 6);
      return Refuse(
          error, Failure::kPlaintext, at,
          "volume has " + std::to_string(decimals.size()) + " decimals, not six" + At(at));
    }
    double value = 0;
    const auto [end, ec] =
        std::from_chars(field.data(), field.data() + field.size(), value, std::chars_format::fixed);
    // The text's shape is checked above, so only a value beyond double's range can fail.
    if (ec != std::errc() || end != field.data() + field.size()) {
      return Refuse(error, Failure::kPlaintext, base, "volume is out of range" + At(base));
    }
    fields->volume = value;
  }
  // The exact text is kept beside the number, since a double cannot hold every long run of digits.
  fields->volume_text.assign(field);
  return true;
}

bool ParseDuration(std::string_view field, std::size_t base, RequestFields *fields, Error *error) {
  const bool negative = !field.empty() && field[0] == '-';
  const std::string_view digits = field.substr(negative ? 1 : 0);
  const std::size_t digits_base = base + (negative ? 1 : 0);
  const std::size_t bad = CheckDecimal(digits);
  if (bad != std::string_view::npos) {
    return Refuse(error, Failure::kPlaintext, digits_base + bad,
                  "duration is not a decimal integer" + At(digits_base + bad));
  }
  // from_chars would read "-0" as plain 0, so it has to be caught by its text.
  if (negative && digits == "0") {
    return Refuse(error, Failure::kPlaintext, base,
                  "duration is \"-0\", which %d never prints" + At(base));
  }
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // Only range can fail by now. The sign is parsed with the digits, so -2147483648 passes while
  // 2147483648 is refused.
  if (ec != std::errc() || end != field.data() + field.size()) {
    return Refuse(error, Failure::kPlaintext, base,
                  "duration is outside the signed 32-bit range" + At(base));
  }
  fields->duration = value;
  return true;
}

// The field after the '&' at `amp` must start with `key`; returns the value's
// offset or npos after filling `*error`.
std::size_t ValueStart(std::string_view text, std::size_t amp, std::string_view key, Error *error) {
  // At most text.size(), even for a trailing '&', so substr yields an empty view instead of
  // throwing.
  const std::size_t start = amp + 1;
  if (text.substr(start, key.size()) != key) {
    Refuse(error, Failure::kPlaintext, start,
           "expected \"" + std::string(key) + "\" after the '&'" + At(start) +
               "; fields must end in volume, duration and appid");
    return std::string_view::npos;
  }
  return start + key.size();
}

bool Parse(std::string_view text, RequestFields *fields, Error *error) {
  if (text.substr(0, kUidKey.size()) != kUidKey) {
    return Refuse(error, Failure::kPlaintext, 0, "plaintext does not start with \"uid=\"");
  }
  // The uid holds no '&', so the first '&' ends it.
  const std::size_t uid_end = text.find('&', kUidKey.size());
  if (uid_end == std::string_view::npos) {
    return Refuse(error, Failure::kPlaintext, text.size(),
                  "plaintext has no '&' after the uid" + At(text.size()));
  }
  // The search is cut at uid_end, so an '=' further on does not count. An empty uid passes.
  const std::size_t uid_equals = text.substr(0, uid_end).find('=', kUidKey.size());
  if (uid_equals != std::string_view::npos) {
    return Refuse(error, Failure::kPlaintext, uid_equals, "uid holds '='" + At(uid_equals));
  }
  if (text.substr(uid_end, kContentKey.size()) != kContentKey) {
    return Refuse(error, Failure::kPlaintext, uid_end,
                  "expected \"&content=\" after the uid" + At(uid_end));
  }
  const std::size_t content_start = uid_end + kContentKey.size();

  // Volume, duration and appid hold no '&', so the last three '&' start them. Each must
  // lie at or after the content's start; the content itself may be empty.
  std::size_t amps[3] = {0, 0, 0};  // volume, duration, appid
  std::size_t search_end = text.size();
  for (int k = 2; k >= 0; --k) {
    // rfind includes its start position, hence the minus one to pass the '&' found last; 0 - 1
    // would wrap and search from the end again.
    const std::size_t amp =
        search_end == 0 ? std::string_view::npos : text.rfind('&', search_end - 1);
    // With "uid=1&content=&volume=", content starts at 14 and so does volume's '&', which leaves
    // the content empty. The '&' of "&content=" lies earlier and can never be counted.
    if (amp == std::string_view::npos || amp < content_start) {
      return Refuse(error, Failure::kPlaintext, text.size(),
                    "plaintext has too few '&' after the content's start for volume, "
                    "duration and appid" +
                        At(text.size()));
    }
    amps[k] = amp;
    search_end = amp;
  }

  const std::size_t volume_start = ValueStart(text, amps[0], kVolumeKey, error);
  if (volume_start == std::string_view::npos) return false;
  const std::size_t duration_start = ValueStart(text, amps[1], kDurationKey, error);
  if (duration_start == std::string_view::npos) return false;
  const std::size_t appid_start = ValueStart(text, amps[2], kAppidKey, error);
  if (appid_start == std::string_view::npos) return false;

  RequestFields parsed;
  // The length cannot wrap below zero: ValueStart matched a key without '&', so the next '&' lies
  // at or after the value's start.
  if (!ParseVolume(text.substr(volume_start, amps[1] - volume_start), volume_start, &parsed,
                   error)) {
    return false;
  }
  if (!ParseDuration(text.substr(duration_start, amps[2] - duration_start), duration_start, &parsed,
                     error)) {
    return false;
  }
  // An empty appid passes, as the loop then has nothing to check.
  for (std::size_t i = appid_start; i < text.size(); ++i) {
    if (!IsAppidChar(text[i])) {
      return Refuse(error, Failure::kPlaintext, i,
                    "appid holds " + internal::DescribeByte(static_cast<unsigned char>(text[i])) +
                        ", not a letter, digit, '_' or '.'" + At(i));
    }
  }
  // These copies may throw for lack of memory; coming before the move, they leave *fields
  // untouched if they do.
  parsed.uid.assign(text.substr(kUidKey.size(), uid_end - kUidKey.size()));
  parsed.content.assign(text.substr(content_start, amps[0] - content_start));
  parsed.appid.assign(text.substr(appid_start));
  *fields = std::move(parsed);
  return true;
}

}  // namespace

bool ParseRequestPlaintext(std::string_view plaintext, RequestFields *fields,
                           Error *error) noexcept {
  // Field copies and refusal messages allocate, and an exception leaving a noexcept function would
  // end the program, so the work runs inside Guarded with false as its failure result.
  return internal::Guarded(error, false, [&] { return Parse(plaintext, fields, error); });
}

}  // namespace tvk::reader
