/*
 * Renders a Reading either as labelled lines for a person or as one JSON object on a line. The
 * public functions are noexcept, so they run the builders, whose string work may throw, inside
 * GuardedText. Both builders stop early when the token was not decrypted, so the request's fields
 * are read only after a decryption.
 */
#include "tvk/reader/render.h"

#include <cmath>

#include "reader/internal/out_of_memory.h"
#include "reader/internal/throwing.h"

namespace tvk::reader {
namespace {

// Pads the label to 11 columns so that the values line up; "encrypted", at 9, leaves two spaces. A
// label of 11 or more would touch its value or be cut.
std::string Padded(std::string_view label) {
  std::string out(label);
  out.resize(11, ' ');
  return out;
}

std::string Human(const Reading &r) {
  using internal::TerminalText;
  using internal::UtcText;
  std::string out;
  auto line = [&out](std::string_view label, const std::string &value) {
    out += Padded(label) + value + "\n";
  };
  line("token", std::to_string(r.token_chars) + " characters");
  line("mask", r.layout.mask);
  line("prefix", r.layout.time_prefix);
  const std::string utc = UtcText(r.sent.seconds);
  // An empty UtcText means there is no date to show, and the seconds then stand alone.
  line("sent", std::to_string(r.sent.seconds) + (utc.empty() ? "" : " (" + utc + ")"));
  line("offset", std::to_string(r.sent.offset) + " s from now (" + std::to_string(r.now) + ")");
  line("encrypted", std::to_string(r.layout.encrypted_text.size()) + " characters");
  if (!r.layout.encrypted_text.empty()) out += "  " + r.layout.encrypted_text + "\n";
  line("token_id", r.token_id);
  if (!r.decrypted) {
    line("request", "not decrypted (no key given)");
    return out;
  }
  line("key", r.key_id);
  line("uid", "\"" + TerminalText(r.fields.uid) + "\"");
  line("content", "\"" + TerminalText(r.fields.content) + "\"");
  line("volume", r.fields.volume_text);
  line("duration", std::to_string(r.fields.duration));
  line("appid", TerminalText(r.fields.appid));
  return out;
}

std::string Json(const Reading &r) {
  using internal::HexBytes;
  using internal::JsonString;
  using internal::UtcText;
  std::string out = "{";
  // `json_value` goes in as it is, so a string must already have passed through JsonString.
  auto member = [&out](std::string_view name, const std::string &json_value) {
    // Before the first member `out` holds just the opening brace, so a size above 1 means a comma
    // is due.
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(name) + "\":" + json_value;
  };
  member("token_chars", std::to_string(r.token_chars));
  member("mask", JsonString(r.layout.mask));
  member("time_prefix", JsonString(r.layout.time_prefix));
  member("sent", std::to_string(r.sent.seconds));
  const std::string utc = UtcText(r.sent.seconds);
  member("sent_utc", utc.empty() ? "null" : JsonString(utc));
  member("now", std::to_string(r.now));
  member("offset", std::to_string(r.sent.offset));
  member("encrypted_text", JsonString(r.layout.encrypted_text));
  member("token_id", JsonString(r.token_id));
  // Without a decryption the key and the request are null rather than left out, so the object has
  // the same members either way.
  member("key", r.decrypted ? JsonString(r.key_id) : "null");
  member("decrypted", r.decrypted ? "true" : "false");
  if (!r.decrypted) {
    member("request", "null");
    return out + "}\n";
  }
  const RequestFields &f = r.fields;
  // The volume text has JSON number syntax whenever the value is finite.
  const std::string volume = std::isfinite(f.volume) ? f.volume_text : "null";
  // `volume_text` carries the volume as a string too, so its text is kept even where `volume` is
  // null for a value that is not finite.
  std::string request =
      "{\"uid\":" + JsonString(f.uid) + ",\"uid_hex\":\"" + HexBytes(f.uid) +
      "\",\"content\":" + JsonString(f.content) + ",\"content_hex\":\"" + HexBytes(f.content) +
      "\",\"volume\":" + volume + ",\"volume_text\":" + JsonString(f.volume_text) +
      ",\"duration\":" + std::to_string(f.duration) + ",\"appid\":" + JsonString(f.appid) + "}";
  member("request", request);
  return out + "}\n";
}

}  // namespace

bool RenderHuman(const Reading &reading, std::string *out, Error *error) noexcept {
  return internal::GuardedText(out, error, [&] { return Human(reading); });
}

bool RenderJson(const Reading &reading, std::string *out, Error *error) noexcept {
  return internal::GuardedText(out, error, [&] { return Json(reading); });
}

}  // namespace tvk::reader
