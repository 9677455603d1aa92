#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <random>
#include <string>

#include "hidden_character_table.h"
#include "hidden_characters.h"
#include "shown.h"
#include "token_maker.h"

namespace tvk::reader {
namespace {

TEST(TextEscape, JsonStringsAreAsciiAndExact) {
  struct Case {
    std::string bytes;
    const char *json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {"\"quoted\" \\ /", R"("\"quoted\" \\ /")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1b\x1f\x7f", 5), R"("\u0000\u0001\u001B\u001F\u007F")"},
      {"caf\xC3\xA9", R"("caf\u00E9")"},
      {"\xE6\x9D\xB1", R"("\u6771")"},
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},              // four-byte UTF-8
      {"\xED\xA0\xBD\xED\xB8\x80", R"("\uD83D\uDE00")"},      // the same, modified UTF-8
      {"\xC0\x80", R"("\u0000")"},                            // modified UTF-8 U+0000
      {"\xED\xA0\xBD", R"("\uFFFD")"},                        // unpaired surrogate
      {"\xFF", R"("\uFFFD")"},                                // invalid byte
      {"\xC3", R"("\uFFFD")"},                                // cut sequence
      {"\xC1\xBF", R"("\uFFFD\uFFFD")"},                      // overlong
      {"\xE0\x80\xAF", R"("\uFFFD\uFFFD\uFFFD")"},            // overlong three-byte
      {"\xF4\x90\x80\x80", R"("\uFFFD\uFFFD\uFFFD\uFFFD")"},  // beyond U+10FFFF
      {"\xC2\x85", R"("\u0085")"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(testing::JsonOf(c.bytes), c.json) << ::testing::PrintToString(c.bytes);
  }
}

TEST(TextEscape, TerminalTextShowsNoControls) {
  struct Case {
    std::string bytes;
    const char *shown;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\"x\" \\", R"(\"x\" \\)"},
      {"\n\r\t", R"(\n\r\t)"},
      {"\x1b[2J\x07", R"(\x1B[2J\x07)"},
      {std::string("a\x00z", 3), R"(a\x00z)"},
      {"\x7f", R"(\x7F)"},
      {"\xC2\x9B"
       "31m",
       R"(\u{009B}31m)"},  // C1 CSI
      {"\xE2\x80\xAE"
       "abc",
       R"(\u{202E}abc)"},  // right-to-left override
      {"\xE2\x81\xA6", R"(\u{2066})"},
      {"\xEF\xBB\xBF", R"(\u{FEFF})"},
      {"\xE2\x80\xA8", R"(\u{2028})"},
      // Only modified UTF-8 is decoded, so that no two byte strings show alike: U+0000 and
      // characters above U+FFFF as the app encodes them are characters, the raw 00, the
      // four-byte form, unpaired surrogates and overlongs bytes.
      {"\xC0\x80", R"(\u{0000})"},
      {std::string("\0", 1), R"(\x00)"},
      {"\xED\xA0\xBD", R"(\xED\xA0\xBD)"},                          // unpaired high surrogate
      {"\xED\xB8\x80", R"(\xED\xB8\x80)"},                          // unpaired low surrogate
      {"\xED\xB8\x80\xED\xA0\xBD", R"(\xED\xB8\x80\xED\xA0\xBD)"},  // the wrong order
      {"\xFF\xFE", R"(\xFF\xFE)"},
      {"\xC1\xBF\xE0\x80\xAF", R"(\xC1\xBF\xE0\x80\xAF)"},  // overlongs
      {"caf\xC3\xA9 \xE6\x9D\xB1", "caf\xC3\xA9 \xE6\x9D\xB1"},
      {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},  // modified UTF-8 shown as UTF-8
      {"\xF0\x9F\x98\x80", R"(\xF0\x9F\x98\x80)"},       // the four-byte form as bytes
      {"\xE2\xA0\x80", R"(\u{2800})"},                   // braille pattern blank
      {"\xED\xAD\x80\xED\xB4\x80", R"(\u{E0100})"},      // variation selector 17
  };
  for (const Case &c : cases) {
    EXPECT_EQ(testing::TerminalOf(c.bytes), c.shown) << ::testing::PrintToString(c.bytes);
  }
}

// Every character of the tests' own table (Unicode spaces but U+0020, separators, format
// characters, default-ignorable code points, noncharacters, blanks), as the app encodes
// it, is escaped in both text forms, alone and between letters; the ASCII space is kept by
// TerminalText and escaped by FieldText, so that a field holds no space of any kind.
TEST(TextEscape, BlanksBreaksAndFormatCharactersAreEscaped) {
  auto field = [](std::string_view bytes) {
    return testing::Shown([&](std::string *out) { return FieldText(bytes, out); });
  };
  for (const testing::CodePointRange &range : testing::kHiddenCharacters) {
    for (std::uint32_t cp = range.first; cp <= range.last; ++cp) {
      char hex[16];
      (void)std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
      SCOPED_TRACE(std::string("U+") + hex + " (" + range.category + ")");
      const std::string escaped = std::string("\\u{") + hex + "}";
      const std::string bytes = testing::ModifiedUtf8(cp);
      EXPECT_EQ(testing::TerminalOf(bytes), escaped);
      EXPECT_EQ(testing::TerminalOf("a" + bytes + "b"), "a" + escaped + "b");
      EXPECT_EQ(field("a" + bytes + "b"), "a" + escaped + "b");
    }
  }
  EXPECT_EQ(testing::TerminalOf("a b"), "a b");
  EXPECT_EQ(field("a b"), "a\\x20b");
  EXPECT_EQ(field(" \" \\ "), "\\x20\\\"\\x20\\\\\\x20");
  EXPECT_EQ(field("caf\xC3\xA9\t\xFF"), "caf\xC3\xA9\\t\\xFF");
}

// Random bytes, biased towards the troublesome ones: JSON stays printable ASCII inside
// quotes with only known escapes; terminal text holds no C0, DEL or C1 control, and both
// text forms, unescaped by the manual's rule, give back exactly the bytes.
TEST(TextEscape, RandomBytesStaySafe) {
  const std::uint64_t seed = testing::TestSeed();
  SCOPED_TRACE("TVK_TEST_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const unsigned char interesting[] = {0x00, 0x1B, 0x7F, 0x80, 0x9B, 0xC0, 0xC2, 0xE2, 0xED,
                                       0xF0, 0xFF, '"',  '\\', 'a',  0xA0, 0xBF, 0xB0, 0x9F};
  for (int i = 0; i < 20000; ++i) {
    std::string bytes(rng() % 24, '\0');
    for (char &b : bytes) {
      b = static_cast<char>(rng() % 2 ? interesting[rng() % sizeof interesting] : rng());
    }
    // Whole sequences too, which random bytes seldom make: both encodings of U+0000 and of a
    // character above U+FFFF, unpaired surrogates, a hidden character.
    static const char *const kPieces[] = {"\xED\xA0\xBD\xED\xB8\x80",
                                          "\xF0\x9F\x98\x80",
                                          "\xC0\x80",
                                          "\xED\xA0\xBD",
                                          "\xED\xB8\x80",
                                          "\xE2\xA0\x80"};
    for (int piece = static_cast<int>(rng() % 3); piece > 0; --piece) {
      bytes.insert(rng() % (bytes.size() + 1), kPieces[rng() % std::size(kPieces)]);
    }
    const std::string json = testing::JsonOf(bytes);
    ASSERT_GE(json.size(), 2u);
    ASSERT_EQ(json.front(), '"');
    ASSERT_EQ(json.back(), '"');
    for (std::size_t k = 1; k + 1 < json.size(); ++k) {
      const auto c = static_cast<unsigned char>(json[k]);
      ASSERT_TRUE(c >= 0x20 && c < 0x7F) << ::testing::PrintToString(bytes);
      if (c == '"') FAIL() << "bare quote for " << ::testing::PrintToString(bytes);
      if (c == '\\') {
        ++k;
        ASSERT_NE(std::string("\"\\bfnrtu").find(json[k]), std::string::npos);
      }
    }
    const std::string shown = testing::TerminalOf(bytes);
    ASSERT_EQ(testing::UnescapeText(shown), bytes) << shown;
    std::string field;
    ASSERT_TRUE(FieldText(bytes, &field));
    ASSERT_EQ(testing::UnescapeText(field), bytes) << field;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const auto c = static_cast<unsigned char>(shown[k]);
      ASSERT_TRUE(c >= 0x20 && c != 0x7F) << ::testing::PrintToString(bytes);
      if (c == 0xC2 && k + 1 < shown.size()) {
        const auto next = static_cast<unsigned char>(shown[k + 1]);
        ASSERT_FALSE(next >= 0x80 && next <= 0x9F) << ::testing::PrintToString(bytes);
      }
    }
  }
}

TEST(TextEscape, HexBytes) {
  EXPECT_EQ(testing::HexOf(""), "");
  EXPECT_EQ(testing::HexOf(std::string("\x00\x7F\x80\xFF&", 5)), "007F80FF26");
}

}  // namespace
}  // namespace tvk::reader
