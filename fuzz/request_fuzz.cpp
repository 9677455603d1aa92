// libFuzzer target over what a decrypted token reaches: the request plaintext's parser,
// SharedReader and both renderings, and the stream's text line. The first byte picks how
// the rest becomes a plaintext and which path reads it:
//   bit 0  0: the rest is the plaintext as it stands; 1: it is cut at 0x00 bytes into
//          uid, content, volume, duration and appid and formatted as the library does,
//          so that most inputs parse and the fields themselves are fuzzed
//   bit 1  0: encrypted with the demo key's public half and made into a token, read by a
//          SharedReader holding the private half (the real path; plaintexts longer than
//          the key takes are cut to its 214 bytes); 1: handed to ParseRequestPlaintext
//          and a reading made of it, any length
// For every plaintext that parses: the JSON rendering is one well-formed object whose
// uid_hex and content_hex give the fields' exact bytes; the stream's text line, split on
// ASCII spaces, gives exactly its fields, each once, and each of uid and content, unescaped
// by the manual's rule, gives back exactly the bytes of its "_hex" member; the human form's
// uid and content as well, and it holds no control but its line ends. Neither text form
// shows raw a character of the tests' own table of what must be escaped. A plaintext that does not
// parse is refused as such by both paths. A broken property aborts, which libFuzzer reports like a
// crash.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hidden_character_table.h"
#include "hidden_characters.h"
#include "result_line.h"
#include "support/token_text.h"
#include "tvk/reader/render.h"
#include "tvk/reader/request_plaintext.h"
#include "tvk/reader/shared_reader.h"
#include "tvk/reader/token_reader.h"

namespace {

using namespace tvk::reader;

void Check(bool ok) {
  if (!ok) std::abort();
}

using tvk::testing::kHexDigits;
constexpr std::int64_t kNow = 1797906637;
// What one OAEP SHA-1 block of the demo key's 2048-bit modulus holds: 256 - 2 * 20 - 2.
constexpr std::size_t kMaxPlaintext = 214;

// ---- Making a token, apart from the reader ------------------------------------------

struct Keys {
  EVP_PKEY *public_key = nullptr;
  SharedReader reader;
};

Keys &DemoKeys() {
  static Keys *keys = [] {
    auto *made = new Keys;
    std::FILE *file = std::fopen(TVK_DEMO_KEY_DIR "/demo_request_key.public.pem", "r");
    Check(file != nullptr);
    made->public_key = PEM_read_PUBKEY(file, nullptr, nullptr, nullptr);
    (void)std::fclose(file);
    Check(made->public_key != nullptr);
    Error error;
    Check(made->reader.LoadPemFile(TVK_DEMO_KEY_DIR "/demo_request_key.private.pem", &error));
    return made;
  }();
  return *keys;
}

std::string Base64(const unsigned char *bytes, std::size_t size) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                            (i + 1 < size ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < size ? std::uint32_t{bytes[i + 2]} : 0);
    out += kLetters[(n >> 18) & 63];
    out += kLetters[(n >> 12) & 63];
    out += i + 1 < size ? kLetters[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kLetters[n & 63] : '=';
  }
  return out;
}

std::string Encrypt(std::string_view plaintext) {
  const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new(DemoKeys().public_key, nullptr), EVP_PKEY_CTX_free);
  Check(context != nullptr && EVP_PKEY_encrypt_init(context.get()) == 1);
  Check(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) == 1);
  Check(EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha1()) == 1);
  Check(EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha1()) == 1);
  unsigned char out[512];
  std::size_t size = sizeof out;
  Check(EVP_PKEY_encrypt(context.get(), out, &size,
                         reinterpret_cast<const unsigned char *>(plaintext.data()),
                         plaintext.size()) == 1);
  return Base64(out, size);
}

// The token format's forward direction, under a fixed mask.
std::string Token(std::string_view inner) {
  return tvk::testing::MakeToken("3F1C09A2B7E64D5E8A0F61C2D3B4A596", inner);
}

// ---- A strict JSON reader, enough for the renderings -----------------------------------

struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kObject } kind = kNull;
  std::string text;                        // a string's ASCII text, a number's text
  std::vector<std::uint32_t> code_points;  // a string's code points
  std::map<std::string, Json> members;     // an object's, each name once
  std::vector<std::string> order;          // an object's member names, in order
};

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : s_(text) {}

  // The one value of the text and the end of the text after it.
  Json Document() {
    Json value = Value();
    Check(pos_ == s_.size());
    return value;
  }

 private:
  char Next() {
    Check(pos_ < s_.size());
    return s_[pos_++];
  }
  bool Take(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Json Value() {
    Json v;
    Check(pos_ < s_.size());
    const char c = s_[pos_];
    if (c == '{') {
      v.kind = Json::kObject;
      ++pos_;
      if (Take("}")) return v;
      for (;;) {
        Check(pos_ < s_.size() && s_[pos_] == '"');
        const Json name = String();
        Check(Next() == ':');
        Check(v.members.count(name.text) == 0);
        v.order.push_back(name.text);
        v.members[name.text] = Value();
        if (Take("}")) return v;
        Check(Next() == ',');
      }
    }
    if (c == '"') return String();
    if (Take("null")) return v;
    if (Take("true") || Take("false")) {
      v.kind = Json::kBool;
      return v;
    }
    v.kind = Json::kNumber;
    const std::size_t start = pos_;
    Take("-");
    Check(pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9');
    if (!Take("0")) {
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    if (Take(".")) {
      Check(pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9');
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    v.text = std::string(s_.substr(start, pos_ - start));
    return v;
  }

  std::uint32_t Hex4() {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Next();
      Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
      n = n * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return n;
  }

  Json String() {
    Json v;
    v.kind = Json::kString;
    Check(Next() == '"');
    for (;;) {
      const char c = Next();
      // The renderings write printable ASCII alone.
      Check(c >= 0x20 && c < 0x7F);
      if (c == '"') break;
      std::uint32_t cp = static_cast<unsigned char>(c);
      if (c == '\\') {
        const char e = Next();
        switch (e) {
          case '"':
          case '\\':
          case '/':
            cp = static_cast<unsigned char>(e);
            break;
          case 'b':
            cp = '\b';
            break;
          case 'f':
            cp = '\f';
            break;
          case 'n':
            cp = '\n';
            break;
          case 'r':
            cp = '\r';
            break;
          case 't':
            cp = '\t';
            break;
          case 'u':
            cp = Hex4();
            // Only whole surrogate pairs: the strings hold valid Unicode.
            Check(cp < 0xDC00 || cp > 0xDFFF);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              Check(Take("\\u"));
              const std::uint32_t low = Hex4();
              Check(low >= 0xDC00 && low <= 0xDFFF);
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            break;
          default:
            Check(false);
        }
      }
      v.code_points.push_back(cp);
    }
    // The members compared as text (names, numbers, appid, the identities) are ASCII; any
    // other character stands as a byte no ASCII text holds, so that such a text differs.
    for (const std::uint32_t cp : v.code_points) {
      v.text.push_back(cp < 0x80 ? static_cast<char>(cp) : '\xFF');
    }
    return v;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

std::string Hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    out += kHexDigits[static_cast<unsigned char>(c) >> 4];
    out += kHexDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  return out;
}

// ---- The text forms -------------------------------------------------------------------

// Decodes one UTF-8 sequence at `pos` of a text form (which writes only well-formed
// UTF-8 outside its escapes) and moves past it.
std::uint32_t NextCodePoint(std::string_view s, std::size_t *pos) {
  const auto b0 = static_cast<unsigned char>(s[*pos]);
  const std::size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  Check(b0 < 0x80 || (b0 >= 0xC2 && b0 <= 0xF4));
  Check(*pos + length <= s.size());
  std::uint32_t cp = length == 1   ? b0
                     : length == 2 ? b0 & 0x1Fu
                     : length == 3 ? b0 & 0x0Fu
                                   : b0 & 7u;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[*pos + i]);
    Check((b & 0xC0) == 0x80);
    cp = (cp << 6) | (b & 0x3Fu);
  }
  *pos += length;
  return cp;
}

// What a terminal must never be given raw: controls, and the characters of the tests' own
// table (hidden_character_table.h, made from Python's unicodedata and Unicode's data files
// apart from the reader's table): spaces but U+0020, separators, format characters,
// default-ignorable code points, noncharacters, blanks.
bool MustBeEscaped(std::uint32_t cp) {
  if (cp < 0x20 || cp == 0x7F || (cp >= 0xD800 && cp <= 0xDFFF)) return true;
  for (const tvk::testing::CodePointRange &range : tvk::testing::kHiddenCharacters) {
    if (cp >= range.first && cp <= range.last) return true;
  }
  return false;
}

// Checks that `value` shows no character raw that it must escape (nor a quote, nor a space
// when `field`), and returns it unescaped by the manual's rule: the bytes it stands for.
std::string Unescape(std::string_view value, bool field) {
  for (std::size_t pos = 0; pos < value.size();) {
    if (value[pos] == '\\') {
      pos += 2;  // the escape's first character, the rest is ASCII of no meaning here
      continue;
    }
    const std::uint32_t cp = NextCodePoint(value, &pos);
    Check(!MustBeEscaped(cp) && cp != '"' && !(field && cp == ' '));
  }
  const std::optional<std::string> bytes = tvk::testing::UnescapeText(value);
  Check(bytes.has_value());
  return *bytes;
}

// The bytes of a "_hex" member.
std::string FromHex(std::string_view hex) {
  std::string out;
  Check(hex.size() % 2 == 0);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out += static_cast<char>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// The stream's text line for `r`, split on ASCII spaces and checked field by field
// against the JSON rendering of the same reading.
void CheckTextLine(const Reading &r, const Json &json) {
  std::string line;
  Check(tvk::token_tool::AppendReadingLine(7, r, false, &line) == 0);
  Check(!line.empty() && line.back() == '\n');
  line.pop_back();
  Check(line.find('\n') == std::string::npos);
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t space = line.find(' ', start);
    words.push_back(std::string_view(line).substr(start, space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  const bool utc = json.members.at("sent_utc").kind != Json::kNull;
  std::vector<std::string> names = {"sent",     "offset", "uid", "content", "volume",
                                    "duration", "appid",  "key", "token_id"};
  if (utc) names.insert(names.begin() + 1, "utc");
  Check(words.size() == names.size() + 2 && words[0] == "7" && words[1] == "ok");
  const Json &request = json.members.at("request");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view word = words[i + 2];
    const std::size_t equals = word.find('=');
    Check(equals != std::string_view::npos && word.substr(0, equals) == names[i]);
    std::string_view value = word.substr(equals + 1);
    const std::string &name = names[i];
    if (name == "uid" || name == "content") {
      Check(value.size() >= 2 && value.front() == '"' && value.back() == '"');
      value = value.substr(1, value.size() - 2);
      Check(Unescape(value, true) == FromHex(request.members.at(name + "_hex").text));
    } else if (name == "appid") {
      Check(Unescape(value, true) == r.fields.appid);
    } else if (name == "volume") {
      Check(value == request.members.at("volume_text").text);
    } else if (name == "duration") {
      Check(value == request.members.at("duration").text);
    } else if (name == "utc") {
      Check(value == json.members.at("sent_utc").text);
    } else {
      Check(value == json.members.at(name).text);
    }
  }
}

// read's human form: lines of a label and a value, nothing a terminal acts on.
void CheckHuman(const Reading &r, const Json &json) {
  std::string human;
  Check(RenderHuman(r, &human));
  Check(!human.empty() && human.back() == '\n');
  const Json &request = json.members.at("request");
  std::size_t start = 0;
  int quoted = 0;
  while (start < human.size()) {
    const std::size_t end = human.find('\n', start);
    const std::string_view line = std::string_view(human).substr(start, end - start);
    start = end + 1;
    for (const std::string name : {"uid", "content"}) {
      if (line.substr(0, name.size() + 1) != name + " ") continue;
      const std::size_t quote = line.find('"');
      Check(quote != std::string_view::npos && line.back() == '"' && quote < line.size() - 1);
      const std::string_view value = line.substr(quote + 1, line.size() - quote - 2);
      Check(Unescape(value, false) == FromHex(request.members.at(name + "_hex").text));
      ++quoted;
    }
    for (std::size_t pos = 0; pos < line.size();) {
      if (line[pos] == '\\') {
        pos += 2;
        continue;
      }
      Check(!MustBeEscaped(NextCodePoint(line, &pos)));
    }
  }
  Check(quoted == 2);
}

// Everything shown of a reading whose fields are `fields`.
void CheckRenderings(const Reading &r) {
  std::string text;
  Check(RenderJson(r, &text));
  Check(!text.empty() && text.back() == '\n');
  text.pop_back();
  const Json json = JsonParser(text).Document();
  Check(json.kind == Json::kObject && json.members.at("decrypted").kind == Json::kBool);
  const Json &request = json.members.at("request");
  Check(request.kind == Json::kObject);
  const std::vector<std::string> order = {"uid",    "uid_hex",     "content",  "content_hex",
                                          "volume", "volume_text", "duration", "appid"};
  Check(request.order == order);
  Check(request.members.at("uid_hex").text == Hex(r.fields.uid));
  Check(request.members.at("content_hex").text == Hex(r.fields.content));
  Check(request.members.at("appid").text == r.fields.appid);
  Check(request.members.at("volume_text").text == r.fields.volume_text);
  CheckTextLine(r, json);
  CheckHuman(r, json);
}

// ---- The two paths --------------------------------------------------------------------

std::string Plaintext(std::string_view data, bool structured) {
  if (!structured) return std::string(data);
  std::string parts[5];
  std::size_t part = 0;
  for (const char c : data) {
    if (c == '\0' && part < 4) {
      ++part;
    } else {
      parts[part] += c;
    }
  }
  return "uid=" + parts[0] + "&content=" + parts[1] + "&volume=" + parts[2] +
         "&duration=" + parts[3] + "&appid=" + parts[4];
}

void ThroughTheReader(const std::string &plaintext) {
  RequestFields fields;
  Error parse_error;
  const bool parses = ParseRequestPlaintext(plaintext, &fields, &parse_error);
  const std::string token = Token("29E0A3" + Encrypt(plaintext));
  Reading reading;
  Error error;
  const Failure failure = DemoKeys().reader.Read(token, kNow, &reading, &error);
  if (!parses) {
    Check(failure == Failure::kPlaintext && error.message == parse_error.message &&
          error.position == parse_error.position);
    return;
  }
  Check(failure == Failure::kNone && reading.decrypted && reading.plaintext == plaintext);
  Check(reading.fields.uid == fields.uid && reading.fields.content == fields.content &&
        reading.fields.appid == fields.appid && reading.fields.duration == fields.duration &&
        reading.fields.volume_text == fields.volume_text);
  CheckRenderings(reading);
}

void Directly(const std::string &plaintext) {
  Reading reading;
  Error error;
  if (!ParseRequestPlaintext(plaintext, &reading.fields, &error)) {
    Check(error.failure == Failure::kPlaintext && error.position <= plaintext.size());
    return;
  }
  reading.token_chars = 732;
  reading.layout.mask = "3F1C09A2B7E64D5E8A0F61C2D3B4A596";
  reading.layout.time_prefix = "29E0A3";
  reading.now = kNow;
  reading.sent = {kNow - 42, -42};
  reading.token_id = "sha256:" + std::string(64, 'a');
  reading.decrypted = true;
  reading.key_id = "sha256:" + std::string(64, 'b');
  reading.plaintext = plaintext;
  CheckRenderings(reading);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
  std::string plaintext = Plaintext(rest, (data[0] & 1) != 0);
  if ((data[0] & 2) == 0) {
    if (plaintext.size() > kMaxPlaintext) plaintext.resize(kMaxPlaintext);
    ThroughTheReader(plaintext);
  } else {
    Directly(plaintext);
  }
  return 0;
}
