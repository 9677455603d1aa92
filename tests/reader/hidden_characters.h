// The characters that the text forms must escape because a terminal shows them as a blank
// that is no ASCII space, as a break, or not at all, taken from the Unicode data rather than
// from the reader's own list. The ranges are what Python's unicodedata (Unicode 14.0) gives:
//
//   python3 -c 'import unicodedata as u, itertools as i
//   for cat in ("Zs", "Zl", "Zp", "Cf"):
//     cps = [c for c in range(0x110000) if u.category(chr(c)) == cat]
//     for _, g in i.groupby(enumerate(cps), lambda e: e[1] - e[0]):
//       g = [c for _, c in g]; print(cat, hex(g[0]), hex(g[-1]))'
//
// with U+0020 left out, and besides them U+0085 (NEL, a C1 control that Unicode calls a
// line break) and the format controls that Unicode 15 added to the Egyptian block.
#pragma once

#include <cstdint>
#include <string>

namespace tvk::testing {

struct CodePointRange {
  std::uint32_t first, last;
  const char *category;  // the Unicode general category, or why it is listed
};

inline constexpr CodePointRange kHiddenCharacters[] = {
    {0x00A0, 0x00A0, "Zs"},   {0x1680, 0x1680, "Zs"},   {0x2000, 0x200A, "Zs"},
    {0x202F, 0x202F, "Zs"},   {0x205F, 0x205F, "Zs"},   {0x3000, 0x3000, "Zs"},
    {0x2028, 0x2028, "Zl"},   {0x2029, 0x2029, "Zp"},   {0x0085, 0x0085, "NEL"},
    {0x00AD, 0x00AD, "Cf"},   {0x0600, 0x0605, "Cf"},   {0x061C, 0x061C, "Cf"},
    {0x06DD, 0x06DD, "Cf"},   {0x070F, 0x070F, "Cf"},   {0x0890, 0x0891, "Cf"},
    {0x08E2, 0x08E2, "Cf"},   {0x180E, 0x180E, "Cf"},   {0x200B, 0x200F, "Cf"},
    {0x202A, 0x202E, "Cf"},   {0x2060, 0x2064, "Cf"},   {0x2066, 0x206F, "Cf"},
    {0xFEFF, 0xFEFF, "Cf"},   {0xFFF9, 0xFFFB, "Cf"},   {0x110BD, 0x110BD, "Cf"},
    {0x110CD, 0x110CD, "Cf"}, {0x13430, 0x13438, "Cf"}, {0x13439, 0x1343F, "Cf 15.0"},
    {0x1BCA0, 0x1BCA3, "Cf"}, {0x1D173, 0x1D17A, "Cf"}, {0xE0001, 0xE0001, "Cf"},
    {0xE0020, 0xE007F, "Cf"},
};

// The UTF-8 of `cp`.
inline std::string Utf8(std::uint32_t cp) {
  std::string out;
  auto put = [&out](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace tvk::testing
