// The reader's texts as the tests compare them: each call must succeed, and its text is
// returned.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tvk/reader/render.h"
#include "tvk/reader/text_escape.h"
#include "tvk/reader/utc_text.h"

namespace tvk::testing {

// `make(&text)` for one of the reader's text functions.
template <typename Make>
std::string Shown(Make &&make) {
  std::string text;
  EXPECT_TRUE(make(&text)) << "memory ran out making a text";
  return text;
}

inline std::string JsonOf(std::string_view bytes) {
  return Shown([&](std::string *out) { return reader::JsonString(bytes, out); });
}
inline std::string TerminalOf(std::string_view bytes) {
  return Shown([&](std::string *out) { return reader::TerminalText(bytes, out); });
}
inline std::string HexOf(std::string_view bytes) {
  return Shown([&](std::string *out) { return reader::HexBytes(bytes, out); });
}
inline std::string UtcOf(std::int64_t seconds) {
  return Shown([&](std::string *out) { return reader::UtcText(seconds, out); });
}
inline std::string JsonOf(const reader::Reading &reading) {
  return Shown([&](std::string *out) { return reader::RenderJson(reading, out); });
}
inline std::string HumanOf(const reader::Reading &reading) {
  return Shown([&](std::string *out) { return reader::RenderHuman(reading, out); });
}

}  // namespace tvk::testing
