#include "result_line.h"

#include "throwing_text.h"
#include "tool_error.h"

namespace tvk::token_tool {
namespace {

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
    AppendWithLine(line, RenderJsonOrThrow(r), out);
    return;
  }
  *out += std::to_string(line);
  *out += " ok sent=";
  *out += std::to_string(r.sent.seconds);
  const std::string utc = UtcTextOrThrow(r.sent.seconds);
  if (!utc.empty()) *out += " utc=" + utc;
  *out += " offset=";
  *out += std::to_string(r.sent.offset);
  if (r.decrypted) {
    const tvk::reader::RequestFields &f = r.fields;
    *out += " uid=\"" + TerminalTextOrThrow(f.uid) + "\"";
    *out += " content=\"" + TerminalTextOrThrow(f.content) + "\"";
    *out += " volume=" + f.volume_text;
    *out += " duration=" + std::to_string(f.duration);
    *out += " appid=" + f.appid;
    *out += " key=" + r.key_id;
  }
  *out += " token_id=" + r.token_id;
  *out += '\n';
}

void AppendErrorLine(std::uint64_t line, int code, std::string_view message,
                     std::optional<std::size_t> position, bool json, std::string *out) {
  if (json) {
    AppendWithLine(line, tvk::tools::ErrorObject(code, JsonStringOrThrow(message), position), out);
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
