// The reader's text functions as tvk-token's own code calls them: memory running out
// throws std::bad_alloc, as every other allocation of the tool does, where the reader's
// functions return the empty text and Failure::kOutOfMemory (text_escape.h, utc_text.h,
// token_reader.h). An empty text is a valid result of some of them, so it cannot be told
// apart afterwards.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "tvk/reader/error.h"
#include "tvk/reader/text_escape.h"
#include "tvk/reader/token_reader.h"
#include "tvk/reader/utc_text.h"

namespace tvk::token_tool {

// `text`, unless `error` says that memory ran out making it.
inline std::string Checked(std::string text, const tvk::reader::Error &error) {
  if (error.failure == tvk::reader::Failure::kOutOfMemory) throw std::bad_alloc();
  return text;
}

inline std::string TerminalTextOrThrow(std::string_view bytes) {
  tvk::reader::Error error;
  return Checked(tvk::reader::TerminalText(bytes, &error), error);
}

inline std::string JsonStringOrThrow(std::string_view bytes) {
  tvk::reader::Error error;
  return Checked(tvk::reader::JsonString(bytes, &error), error);
}

inline std::string UtcTextOrThrow(std::int64_t seconds) {
  tvk::reader::Error error;
  return Checked(tvk::reader::UtcText(seconds, &error), error);
}

inline std::string RenderJsonOrThrow(const tvk::reader::Reading &reading) {
  tvk::reader::Error error;
  return Checked(tvk::reader::RenderJson(reading, &error), error);
}

inline std::string RenderHumanOrThrow(const tvk::reader::Reading &reading) {
  tvk::reader::Error error;
  return Checked(tvk::reader::RenderHuman(reading, &error), error);
}

}  // namespace tvk::token_tool
