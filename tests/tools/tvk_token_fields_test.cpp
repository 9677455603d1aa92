// tvk-token's text forms against hostile fields: a stream text line split on ASCII spaces
// gives exactly its documented fields, each once, whatever the token's uid and content hold,
// and each field, unescaped by the manual's rules, gives back exactly the bytes that the JSON
// of the same token holds in "uid_hex" and "content_hex" (where bytes that the JSON shows
// alike differ too: encoded surrogates and four-byte forms, C0 80 and 00); nothing that a
// terminal shows as a blank or a break, every default-ignorable code point among them,
// reaches either text form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hidden_character_table.h"
#include "hidden_characters.h"
#include "support/process.h"
#include "token_maker.h"

namespace tvk::reader {
namespace {

// The tokens are made relative to this moment and the tool is given it with --now, so the results
// do not hang on the clock of the machine.
constexpr std::int64_t kNow = 1600000000;

// The input is what stream reads its token lines from; read and --help are run without any.
testing::ProcessResult RunTool(const std::vector<std::string> &args, std::string_view input = {}) {
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::RunProcess(argv, input);
}

// A JSON text decoded on its own, apart from the reader's escaper: every member's value, a
// nested object's as "outer.inner", strings as their UTF-8 bytes (an unpaired surrogate as
// the three bytes that encode it), other values as written.
class Json {
 public:
  // Parses the whole text at once. The empty name marks the outermost value, so its members keep
  // their plain names, and anything but blanks after that value is a failure.
  explicit Json(std::string_view text) : text_(text) {
    Value("");
    Space();
    if (at_ != text_.size()) Fail("text after the value");
  }
  const std::map<std::string, std::string> &members() const { return members_; }

 private:
  // Records a failure without throwing and moves to the end of the text. The loops here test at_
  // against the size, so parsing runs out instead of going on from a bad place; callers on the way
  // back may record further failures.
  void Fail(const char *what) {
    ADD_FAILURE() << "bad JSON at " << at_ << " (" << what << "): " << text_;
    at_ = text_.size();
  }
  void Space() {
    while (at_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[at_]) != std::string::npos) {
      ++at_;
    }
  }
  // Skips blanks, then takes c if it comes next. On false c has not been taken, so the caller can
  // try something else at the same place.
  bool Eat(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Reads one value and files it under its name, calling itself for the members of an object:
  // {"request":{"uid":"x"}} leaves "request.uid" with the value x and no entry for "request"
  // itself. A name that comes twice keeps its last value.
  void Value(const std::string &name) {
    Space();
    if (Eat('{')) {
      if (Eat('}')) return;
      do {
        Space();
        const std::string member = String();
        if (!Eat(':')) return Fail("no ':'");
        Value(name.empty() ? member : name + "." + member);
      } while (Eat(','));
      if (!Eat('}')) Fail("no '}'");
    } else if (at_ < text_.size() && text_[at_] == '"') {
      members_[name] = String();
    } else {
      // A number, true, false or null runs up to the next delimiter and is kept as text, so that
      // it can be compared with the text form digit by digit, without rounding.
      const std::size_t start = at_;
      while (at_ < text_.size() &&
             std::string_view(",}] \n").find(text_[at_]) == std::string::npos) {
        ++at_;
      }
      if (at_ == start) return Fail("no value");
      members_[name] = std::string(text_.substr(start, at_ - start));
    }
  }
  unsigned Hex4() {
    // Tested before substr, which would quietly return fewer than four digits at the end of the
    // text.
    if (at_ + 4 > text_.size()) {
      Fail("short \\u");
      return 0;
    }
    const unsigned value =
        static_cast<unsigned>(std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16));
    at_ += 4;
    return value;
  }
  // Returns the decoded bytes of the string at the current place and leaves at_ after its closing
  // quote. Bytes outside escapes are copied unchanged, so UTF-8 in the text passes through.
  std::string String() {
    std::string out;
    if (!Eat('"')) {
      Fail("no string");
      return out;
    }
    while (at_ < text_.size() && text_[at_] != '"') {
      const char c = text_[at_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) break;
      const char e = text_[at_++];
      // The two strings are paired by index: n is at index 5 of the first, and index 5 of the
      // second is the line feed.
      const std::string_view plain = "\"\\/bfnrt";
      const std::string_view meant = "\"\\/\b\f\n\r\t";
      if (plain.find(e) != std::string::npos) {
        out += meant[plain.find(e)];
      } else if (e == 'u') {
        std::uint32_t cp = Hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
          at_ += 2;
          const unsigned low = Hex4();
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else {
            // The second escape was no low surrogate, so the first is written alone and the second
            // takes its place as the code point still to be written.
            out += testing::Utf8(cp);
            cp = low;
          }
        }
        out += testing::Utf8(cp);
      } else {
        Fail("unknown escape");
      }
    }
    // The loop above ends at a quote or at the end of the text, so Eat finds no blanks to skip
    // here, and a failure means that the text ran out.
    if (!Eat('"')) Fail("no closing quote");
    return out;
  }

  // A view, so the caller's string has to live through the constructor; the members are copies and
  // do not depend on it.
  std::string_view text_;
  // The next byte to read; equal to the size of the text at its end and after a failure.
  std::size_t at_ = 0;
  std::map<std::string, std::string> members_;
};

// A value of a text form unescaped as the manual says (hidden_characters.h), or a note
// that it is not of that form.
std::string Unescape(std::string_view value) {
  const std::optional<std::string> bytes = testing::UnescapeText(value);
  if (!bytes) ADD_FAILURE() << "not of the manual's form: " << value;
  return bytes.value_or("(not of the manual's form)");
}

// Turns pairs of hex digits into bytes, so that the "_hex" members can be compared with the bytes
// a token was made from. A single digit left at the end is ignored.
std::string FromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Spaces in a row are not merged: "a  b" gives "a", "" and "b". A stray space in a line therefore
// always raises the number of words, which is what the test counts.
std::vector<std::string> SplitOnSpaces(const std::string &line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t end; (end = line.find(' ', start)) != std::string::npos; start = end + 1) {
    words.push_back(line.substr(start, end - start));
  }
  words.push_back(line.substr(start));
  return words;
}

// The field names of an ok line as the manual (tvk-token stream --help) gives them.
std::vector<std::string> DocumentedFields() {
  const testing::ProcessResult help = RunTool({"stream", "--help"});
  EXPECT_EQ(help.status, 0);
  std::vector<std::string> names;
  const std::size_t start = help.out.find("\n  LINE ok ");
  // The field list ends where the form of an error line begins. If that is not found, the substr
  // below runs to the end of the help.
  const std::size_t end = help.out.find("\n  LINE error ", start);
  EXPECT_NE(start, std::string::npos) << help.out;
  if (start == std::string::npos) return names;
  std::string grammar = help.out.substr(start, end - start);
  // The list may run over several lines, so line feeds become spaces before it is split. The words
  // LINE and ok, and the empty ones left by indentation, hold no "=" and drop out.
  for (char &c : grammar) c = c == '\n' ? ' ' : c;
  for (const std::string &word : SplitOnSpaces(grammar)) {
    if (word.find('=') != std::string::npos) names.push_back(word.substr(0, word.find('=')));
  }
  return names;
}

// Whether `text` holds, unescaped, one of the characters that show as a blank or a break.
std::string HiddenCharacterIn(const std::string &text) {
  // Both ends of a range belong to it. The result names the first character found, such as
  // "U+200B", and is empty if there is none, so a failed comparison shows which one got through.
  // The plain space cannot be in this table, since the lines checked here are themselves parted by
  // it.
  for (const testing::CodePointRange &range : testing::kHiddenCharacters) {
    for (std::uint32_t cp = range.first; cp <= range.last; ++cp) {
      if (text.find(testing::Utf8(cp)) != std::string::npos) {
        char name[16];
        (void)std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
        return name;
      }
    }
  }
  return "";
}

using TvkTokenFields = testing::KeyPairsTest;

TEST_F(TvkTokenFields, NoFieldForgesTheStreamLine) {
  std::mt19937_64 rng(testing::TestSeed());
  const std::string zeros(64, '0');
  struct Case {
    std::string what;
    std::string uid;      // holds no '&' or '=', as every uid
    std::string content;  // anything
  };
  std::vector<Case> cases = {
      {"a key in the content", "u", " key=sha256:" + zeros},
      {"a token_id in the content", "u", " token_id=sha256:" + zeros},
      {"a quote that ends the content", "u", "q\" key=sha256:" + zeros + " x=\""},
      {"a quote and a space in the uid", "q\" x", "c"},
      {"escapes spelt out", "a\\x20b", "\\u{41}\\\" \\\\"},
      {"every other field in the content", "u",
       " sent=1 utc=2000-01-01T00:00:00Z offset=0 uid=\"x\" content=\"y\" volume=1.000000 "
       "duration=1 appid=a key=sha256:0 token_id=sha256:0"},
  };
  const std::uint32_t others[] = {0x00AD, 0x200B, 0xFEFF, 0x2028, 0x2029, 0x0085, 0x2800};
  std::vector<std::uint32_t> blanks(std::begin(others), std::end(others));
  for (const testing::CodePointRange &range : testing::kHiddenCharacters) {
    if (std::string_view(range.category) != "Zs") continue;
    for (std::uint32_t cp = range.first; cp <= range.last; ++cp) blanks.push_back(cp);
  }
  for (const std::uint32_t cp : blanks) {
    char name[16];
    (void)std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    const std::string c = testing::ModifiedUtf8(cp);
    cases.push_back({name, "a" + c + "b", "x" + c + "key=sha256:" + zeros + c});
  }
  // Bytes that the JSON shows alike, each in the uid against the other in the content.
  const std::string pair = "\xED\xA0\xBD\xED\xB8\x80";  // U+1F600 as the app encodes it
  const std::string four_byte = "\xF0\x9F\x98\x80";
  const std::string nul(1, '\0');
  cases.push_back({"encoded surrogates, four-byte form", pair, four_byte});
  cases.push_back({"four-byte form, encoded surrogates", four_byte, pair});
  cases.push_back({"C0 80, 00", "\xC0\x80", nul});
  cases.push_back({"00, C0 80", nul, "\xC0\x80"});
  cases.push_back({"unpaired surrogates, invalid bytes, overlongs", "\xED\xA0\xBD",
                   "\xED\xB8\x80\xED\xA0\xBD\xFF\xC1\xBF\xE0\x80\xAF\xEF\xBF\xBD"});
  // Every character of the table, as the app encodes it, packed into contents that fit a
  // token.
  std::string packed;
  auto flush = [&] {
    if (!packed.empty()) cases.push_back({"hidden characters", "u", packed});
    packed.clear();
  };
  for (const testing::CodePointRange &range : testing::kHiddenCharacters) {
    for (std::uint32_t cp = range.first; cp <= range.last; ++cp) {
      if (packed.size() > 140) flush();
      packed += testing::ModifiedUtf8(cp);
    }
  }
  flush();
  std::string input;
  for (const Case &c : cases) {
    // Joined here, not formatted: a field may hold 00.
    const std::string plaintext =
        "uid=" + c.uid + "&content=" + c.content + "&volume=0.700000&duration=90&appid=a.b";
    input += testing::MakeRequestToken(plaintext, kNow - 42, demo_public_, rng) + "\n";
  }
  const std::vector<std::string> stream = {
      "stream", "--key", testing::DemoPrivateKeyPath(), "--now", std::to_string(kNow),
      "--jobs", "2"};
  std::vector<std::string> stream_json = stream;
  stream_json.push_back("--json");
  const testing::ProcessResult text_run = RunTool(stream, input);
  const testing::ProcessResult json_run = RunTool(stream_json, input);
  ASSERT_EQ(text_run.status, 0) << text_run.err;
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  const std::vector<std::string> text_lines = testing::SplitLines(text_run.out);
  const std::vector<std::string> json_lines = testing::SplitLines(json_run.out);
  ASSERT_EQ(text_lines.size(), cases.size());
  ASSERT_EQ(json_lines.size(), cases.size());

  const std::vector<std::string> documented = DocumentedFields();
  ASSERT_EQ(documented,
            (std::vector<std::string>{"sent", "utc", "offset", "uid", "content", "volume",
                                      "duration", "appid", "key", "token_id"}));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.what + ": " + text_lines[i]);
    EXPECT_EQ(HiddenCharacterIn(text_lines[i]), "");
    const std::vector<std::string> words = SplitOnSpaces(text_lines[i]);
    ASSERT_EQ(words.size(), 2 + documented.size());
    EXPECT_EQ(words[0], std::to_string(i + 1));
    EXPECT_EQ(words[1], "ok");
    std::map<std::string, std::string> field;
    for (std::size_t k = 0; k < documented.size(); ++k) {
      const std::string &word = words[2 + k];
      const std::size_t equals = word.find('=');
      ASSERT_NE(equals, std::string::npos) << word;
      EXPECT_EQ(word.substr(0, equals), documented[k]);
      field[word.substr(0, equals)] = word.substr(equals + 1);
    }
    // The quoted values lose their quotes; then every value is unescaped.
    for (const char *quoted : {"uid", "content"}) {
      std::string &value = field[quoted];
      ASSERT_GE(value.size(), 2u) << quoted;
      EXPECT_EQ(value.front(), '"');
      EXPECT_EQ(value.back(), '"');
      value = value.substr(1, value.size() - 2);
    }
    for (auto &[name, value] : field) value = Unescape(value);

    const Json json(json_lines[i]);
    const std::map<std::string, std::string> &member = json.members();
    EXPECT_EQ(member.at("line"), std::to_string(i + 1));
    EXPECT_EQ(field["sent"], member.at("sent"));
    EXPECT_EQ(field["utc"], member.at("sent_utc"));
    EXPECT_EQ(field["offset"], member.at("offset"));
    EXPECT_EQ(field["uid"], FromHex(member.at("request.uid_hex")));
    EXPECT_EQ(field["uid"], c.uid);
    EXPECT_EQ(field["content"], FromHex(member.at("request.content_hex")));
    EXPECT_EQ(field["content"], c.content);
    EXPECT_EQ(field["volume"], member.at("request.volume_text"));
    EXPECT_EQ(field["duration"], member.at("request.duration"));
    EXPECT_EQ(field["appid"], member.at("request.appid"));
    EXPECT_EQ(field["key"], member.at("key"));
    EXPECT_EQ(field["token_id"], member.at("token_id"));
  }

  // read's text form: the same escapes but for the ASCII space, which stays.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string token = input.substr(0, input.find('\n'));
    input.erase(0, token.size() + 1);
    const testing::ProcessResult read = RunTool(
        {"read", "--key", testing::DemoPrivateKeyPath(), "--now", std::to_string(kNow), token});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(HiddenCharacterIn(read.out), "");
    for (const auto &[label, bytes] : {std::pair{"uid", c.uid}, std::pair{"content", c.content}}) {
      const std::string start =
          std::string("\n") + label + std::string(11 - std::string(label).size(), ' ') + "\"";
      const std::size_t at = read.out.find(start);
      ASSERT_NE(at, std::string::npos) << read.out;
      const std::size_t from = at + start.size();
      const std::string shown = read.out.substr(from, read.out.find('\n', from) - from - 1);
      EXPECT_EQ(Unescape(shown), bytes) << shown;
      EXPECT_EQ(std::count(shown.begin(), shown.end(), ' '),
                std::count(bytes.begin(), bytes.end(), ' '))
          << shown;
    }
  }
}

// The JSON's strings show the text: bytes that decode to the same characters (an invalid
// byte and U+FFFD, U+0000 and its modified UTF-8, a four-byte character and its two encoded
// surrogates) give the same "uid", and only "uid_hex", right after it, tells them apart.
TEST_F(TvkTokenFields, JsonUidIsTheTextAndUidHexTheBytes) {
  std::mt19937_64 rng(testing::TestSeed(1));
  struct Case {
    std::string uid;
    const char *json;  // the "uid" literal
    const char *hex;   // "uid_hex"
  };
  // The rows come in pairs with the same "uid" and different "uid_hex". The raw literals keep the
  // backslash, so the escape itself is expected in the output, and the length given for the NUL
  // keeps it from ending the string.
  const Case cases[] = {
      {"\xFF", R"("\uFFFD")", "FF"},
      {"\xEF\xBF\xBD", R"("\uFFFD")", "EFBFBD"},
      {std::string("\0", 1), R"("\u0000")", "00"},
      {"\xC0\x80", R"("\u0000")", "C080"},
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")", "F09F9880"},
      {"\xED\xA0\xBD\xED\xB8\x80", R"("\uD83D\uDE00")", "EDA0BDEDB880"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string plaintext =
        "uid=" + c.uid + "&content=c&volume=0.700000&duration=90&appid=a.b";
    const std::string token = testing::MakeRequestToken(plaintext, kNow, demo_public_, rng);
    const testing::ProcessResult read =
        RunTool({"read", "--json", "--key", testing::DemoPrivateKeyPath(), "--now",
                 std::to_string(kNow), token});
    ASSERT_EQ(read.status, 0) << read.err;
    // One unbroken stretch of output is searched for, which also fixes the order: each hex member
    // directly after its text. 63 is the byte of the content "c".
    EXPECT_NE(read.out.find(std::string("\"request\":{\"uid\":") + c.json + ",\"uid_hex\":\"" +
                            c.hex + "\",\"content\":\"c\",\"content_hex\":\"63\","),
              std::string::npos)
        << read.out;
  }
}

}  // namespace
}  // namespace tvk::reader
