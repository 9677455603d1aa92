#include "result_line.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "report.h"
#include "tool_error.h"
#include "tvk/reader/render.h"
#include "tvk/reader/text_escape.h"
#include "tvk/reader/utc_text.h"

namespace tvk::token_tool {
namespace {

// `object` is one JSON object and '\n'; "line" goes in as its first member.
void AppendWithLine(std::uint64_t line, std::string_view object, std::string *out) {
  *out += "{\"line\":";
  *out += std::to_string(line);
  *out += ',';
  out->append(object.substr(1));
}

// The error line of `code` and `message`, which `json_message` is as a JSON string literal.
int AppendError(std::uint64_t line, int code, std::string_view message,
                std::string_view json_message, std::optional<std::size_t> position, bool json,
                std::string *out) {
  if (json) {
    AppendWithLine(line, tvk::tools::ErrorObject(code, json_message, position), out);
  } else {
    *out += std::to_string(line) + " error " + std::to_string(code) + ' ';
    *out += message;
    *out += '\n';
  }
  return code;
}

// The line of a token whose result the reader could not show for want of memory: the
// out-of-memory error, as read reports it, of fixed texts.
int AppendOutOfMemoryLine(std::uint64_t line, bool json, std::string *out) {
  return AppendError(line, kExitOutOfMemory, "out of memory", "\"out of memory\"", {}, json, out);
}

}  // namespace

int AppendReadingLine(std::uint64_t line, const tvk::reader::Reading &r, bool json,
                      std::string *out) {
  if (json) {
    std::string object;
    if (!tvk::reader::RenderJson(r, &object)) return AppendOutOfMemoryLine(line, json, out);
    AppendWithLine(line, object, out);
    return kExitRead;
  }
  // The reader's texts first, so that the line is all of one result.
  std::string utc;
  std::string uid;
  std::string content;
  std::string appid;
  const tvk::reader::RequestFields &f = r.fields;
  // Every value that comes from the token holds no space, so that splitting the line on
  // spaces gives its fields whatever the token holds.
  if (!tvk::reader::UtcText(r.sent.seconds, &utc) ||
      (r.decrypted &&
       (!tvk::reader::FieldText(f.uid, &uid) || !tvk::reader::FieldText(f.content, &content) ||
        !tvk::reader::FieldText(f.appid, &appid)))) {
    return AppendOutOfMemoryLine(line, json, out);
  }
  *out += std::to_string(line) + " ok sent=" + std::to_string(r.sent.seconds);
  if (!utc.empty()) *out += " utc=" + utc;
  *out += " offset=" + std::to_string(r.sent.offset);
  if (r.decrypted) {
    *out += " uid=\"" + uid + "\"";
    *out += " content=\"" + content + "\"";
    *out += " volume=" + f.volume_text;
    *out += " duration=" + std::to_string(f.duration);
    *out += " appid=" + appid;
    *out += " key=" + r.key_id;
  }
  *out += " token_id=" + r.token_id;
  *out += '\n';
  return kExitRead;
}

int AppendErrorLine(std::uint64_t line, const tvk::reader::Error &error, bool json,
                    std::string *out) {
  const std::string message = MessageOf(error);
  std::string json_message;
  if (json && !tvk::reader::JsonString(message, &json_message)) {
    return AppendOutOfMemoryLine(line, json, out);
  }
  return AppendError(line, ReportFor(error.failure).status, message, json_message,
                     PositionOf(error), json, out);
}

}  // namespace tvk::token_tool
