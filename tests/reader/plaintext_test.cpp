/*
 * Tests ParseRequestPlaintext from both sides. Texts built by FormatPlaintext from every
 * combination of the listed contents, uids, volumes, durations and appids, 6750 in all, must parse
 * back into the same fields. Texts that break the format must be refused with Failure::kPlaintext,
 * at an exact byte offset and with a message that names the trouble.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "token_maker.h"
#include "tvk/reader/request_plaintext.h"

namespace tvk::reader {
namespace {

using testing::FormatPlaintext;

// Whatever the content holds, every field comes back as it went in: the content cannot
// forge the uid, the volume, the duration or the appid.
TEST(RequestPlaintext, NoContentForgesAField) {
  // Most of these hold separators or whole fake fields, which parse correctly only if the real
  // volume, duration and appid are found from the end of the text. The accented entry ends in a
  // surrogate pair written as two three-byte sequences, which strict UTF-8 forbids; content must
  // come back byte for byte all the same.
  const std::string contents[] = {
      "&appid=x",
      "&volume=1.0&duration=9",
      "=",
      "&",
      "",
      "hello",
      "&volume=0.500000&duration=7&appid=evil.app",
      "uid=root&content=",
      "&&&&",
      "====",
      "a&duration=1&appid=b&volume=2.000000",
      "\x1b[31m\n\t\"\\",
      "caf\xC3\xA9 \xED\xA0\xBD\xED\xB8\x80",
      "&appid=",
      "&duration=-5&appid=net.tonvik.demo",
  };
  const std::string uids[] = {"", "user-1", "u\xC3\xA9"};
  // Six decimals lose some of these: 1e-7f prints as 0.000000, so it must read back as zero.
  const float volumes[] = {0.7f,
                           -5.25f,
                           0.0f,
                           -0.0f,
                           1e-7f,
                           FLT_MAX,
                           -FLT_MAX,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  const std::int32_t durations[] = {0, -5, 9, INT32_MIN, INT32_MAX};
  const std::string appids[] = {"net.tonvik.demo", "", "a_b.C9"};
  for (const std::string &content : contents) {
    for (const std::string &uid : uids) {
      for (const float volume : volumes) {
        for (const std::int32_t duration : durations) {
          for (const std::string &appid : appids) {
            const std::string text = FormatPlaintext(uid, content, volume, duration, appid);
            SCOPED_TRACE(::testing::PrintToString(text));
            RequestFields f;
            Error error;
            ASSERT_TRUE(ParseRequestPlaintext(text, &f, &error)) << error.message;
            EXPECT_EQ(f.uid, uid);
            EXPECT_EQ(f.content, content);
            EXPECT_EQ(f.duration, duration);
            EXPECT_EQ(f.appid, appid);
            // The longest value, -FLT_MAX, takes 47 characters: a sign, 39 digits, the point and
            // six decimals.
            char printed[64];
            (void)std::snprintf(printed, sizeof printed, "%f", static_cast<double>(volume));
            // Only the text tells -0.0f from 0.0f, since the two compare equal as numbers.
            EXPECT_EQ(f.volume_text, printed);
            if (std::isnan(volume)) {
              EXPECT_TRUE(std::isnan(f.volume));
            } else {
              // The value expected is that of the printed decimal, not of the float: 0.7f prints
              // as 0.700000 and must give the double 0.7, not 0.699999988.
              EXPECT_EQ(f.volume, std::strtod(printed, nullptr));
            }
          }
        }
      }
    }
  }
}

TEST(RequestPlaintext, RefusesWhatTheFormatCannotProduce) {
  const std::string tail = "&volume=0.700000&duration=-5&appid=net.tonvik.demo";
  // The volume starts at offset 23, after 5 bytes of uid, 10 of content and 8 of "&volume=". So
  // "1.0" is refused at 26, where its decimals end too soon, and "1.0000000" at 31, its seventh
  // decimal.
  auto with_volume = [](const std::string &v) {
    return "uid=u&content=c&volume=" + v + "&duration=1&appid=a";
  };
  // Here the value starts at offset 41; a number out of the 32-bit range is reported there, at its
  // first character, while "1.5" is reported at its point, 42.
  auto with_duration = [](const std::string &d) {
    return "uid=u&content=c&volume=1.000000&duration=" + d + "&appid=a";
  };
  struct Case {
    std::string text;
    // Byte offset into the whole text; where something is lacking at the end, it equals the text's
    // length, as 5 does for "uid=u".
    std::size_t position;
    const char *says;
  };
  const Case cases[] = {
      {"", 0, "start with \"uid=\""},
      {"user=u&content=c" + tail, 0, "start with \"uid=\""},
      {"uid=u", 5, "no '&' after the uid"},
      {"uid=a=b&content=c" + tail, 5, "uid holds '='"},
      {"uid=u&contents=c" + tail, 5, "&content="},
      {"uid=u&content=c&volume=1.000000&duration=1", 42, "too few '&'"},
      {"uid=u&content=&appid=a", 22, "too few '&'"},
      {"uid=u&content=c&duration=1&volume=1.000000&appid=a", 16, "\"volume=\""},
      {"uid=u&content=c&volume=1.000000&duration=1&app=a", 43, "\"appid=\""},
      {with_volume("1.0"), 26, "1 decimals"},
      {with_volume("1.0000000"), 31, "7 decimals"},
      {with_volume("1"), 24, "no decimal point"},
      {with_volume("1e5"), 24, "not a number"},
      {with_volume("1.5e3000"), 26, "not a digit"},
      {with_volume("+1.000000"), 23, "not a number"},
      {with_volume("01.000000"), 23, "not a number"},
      {with_volume("-"), 24, "not a number"},
      {with_volume(""), 23, "not a number"},
      {with_volume("1,000000"), 24, "not a number"},
      {with_volume("INF"), 23, "not a number"},
      {with_volume("infinity"), 23, "not a number"},
      {with_duration("2147483648"), 41, "32-bit"},
      {with_duration("-2147483649"), 41, "32-bit"},
      {with_duration("+5"), 41, "not a decimal"},
      {with_duration("05"), 41, "not a decimal"},
      {with_duration("-0"), 41, "-0"},
      {with_duration(""), 41, "not a decimal"},
      {with_duration("1.5"), 42, "not a decimal"},
      {"uid=u&content=c&volume=1.000000&duration=1&appid=net.tonvik-demo", 59, "'-'"},
      {"uid=u&content=c&volume=1.000000&duration=1&appid=a=b", 50, "'='"},
      {"uid=u&content=c&volume=1.000000&duration=1&appid=a\xC3\xA9", 50, "0xC3"},
      // The content's fake appid is not taken when the real one is bad.
      {"uid=u&content=&appid=x&volume=1.000000&duration=1&appid=a b", 57, "' '"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    RequestFields f;
    Error error;
    // An accepted text ends the test here, as the error would then hold nothing to compare.
    ASSERT_FALSE(ParseRequestPlaintext(c.text, &f, &error));
    EXPECT_EQ(error.failure, Failure::kPlaintext);
    EXPECT_EQ(error.position, c.position) << error.message;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
  }
}

}  // namespace
}  // namespace tvk::reader
