#include "result_line.h"

#include <new>

#include "tool_error.h"
#include "tvk/reader/render.h"
#include "tvk/reader/text_escape.h"
#include "tvk/reader/utc_text.h"

namespace tvk::token_tool {
namespace {

// Whether one of the reader's texts was made: here, as in every allocation of the line's
// own, memory running out throws.
void Made(bool made) {
  if (!made) throw std::bad_alloc();
}

// `object` is one JSON object and '\n'; "line" goes in as its first member.
void AppendWithLine(std::uint64_t line, std::string_view object, std::string *out) {
  *out += "{\"line\":";
  *out += std::to_string(line);
  *out += ',';
  out->append(object.substr(1));
}

}  // namespace

void AppendReadingLine(std::uint64_t line, const tvk::reader::Reading &r, bool json,
                       std::string *out) {
  if (json) {
    std::string object;
    Made(tvk::reader::RenderJson(r, &object));
    AppendWithLine(line, object, out);
    return;
  }
  *out += std::to_string(line);
  *out += " ok sent=";
  *out += std::to_string(r.sent.seconds);
  std::string utc;
  Made(tvk::reader::UtcText(r.sent.seconds, &utc));
  if (!utc.empty()) *out += " utc=" + utc;
  *out += " offset=";
  *out += std::to_string(r.sent.offset);
  if (r.decrypted) {
    const tvk::reader::RequestFields &f = r.fields;
    // Every value that comes from the token holds no space, so that splitting the line on
    // spaces gives its fields whatever the token holds.
    std::string uid;
    std::string content;
    std::string appid;
    Made(tvk::reader::FieldText(f.uid, &uid));
    Made(tvk::reader::FieldText(f.content, &content));
    Made(tvk::reader::FieldText(f.appid, &appid));
    *out += " uid=\"" + uid + "\"";
    *out += " content=\"" + content + "\"";
    *out += " volume=" + f.volume_text;
    *out += " duration=" + std::to_string(f.duration);
    *out += " appid=" + appid;
    *out += " key=" + r.key_id;
  }
  *out += " token_id=" + r.token_id;
  *out += '\n';
}

void AppendErrorLine(std::uint64_t line, int code, std::string_view message,
                     std::optional<std::size_t> position, bool json, std::string *out) {
  if (json) {
    std::string json_message;
    Made(tvk::reader::JsonString(message, &json_message));
    AppendWithLine(line, tvk::tools::ErrorObject(code, json_message, position), out);
    return;
  }
  *out += std::to_string(line);
  *out += " error ";
  *out += std::to_string(code);
  *out += ' ';
  out->append(message);
  *out += '\n';
}

}  // namespace tvk::token_tool
