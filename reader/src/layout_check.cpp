#include "reader/internal/layout_check.h"

#include <cstdint>

#include "reader/internal/base64_letter.h"
#include "reader/internal/layout_refusal.h"
#include "tvk/reader/token_layout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tvk::reader::internal {
namespace {

using Byte = std::uint8_t;

constexpr std::size_t kFourIndex = 12;     // the mask's version digit, always '4'
constexpr std::size_t kVariantIndex = 16;  // the mask's variant digit, '8' to 'B'
constexpr std::size_t kPeriod = 32;        // pairs after which scrambling and mask repeat

bool IsUpperHex(Byte c) {
  return static_cast<Byte>(c - '0') < 10 || static_cast<Byte>(c - 'A') < 6;
}

// The value of an upper-case hex digit (nothing else comes here).
Byte HexValue(Byte c) { return static_cast<Byte>(c <= '9' ? c - '0' : c - 'A' + 10); }

int LetterValue(Byte c) { return Base64LetterValue(c); }

// Undoing the scrambling and the mask (token_layout.h), which both repeat every kPeriod
// pairs: inner byte j comes from token characters 32 + 2j and 33 + 2j as pair j % 32 of
// its period does.
class Unmasking {
 public:
  explicit Unmasking(std::string_view mask) {
    // Character p of a period (from 0) is scrambled with mask digit (7p) mod 32.
    for (std::size_t p = 0; p < 2 * kPeriod; ++p) {
      digit_[p] = HexValue(static_cast<Byte>(mask[(7 * p) % kMaskDigits]));
    }
    for (std::size_t k = 0; k < kPeriod; ++k) mask_[k] = static_cast<Byte>(mask[k]);
  }

  // Inner byte j of the token whose characters after the mask are `scrambled`.
  Byte At(const Byte *scrambled, std::size_t j) const {
    const std::size_t k = j % kPeriod;
    const unsigned high = (digit_[2 * k] - HexValue(scrambled[2 * j])) & 0x0Fu;
    const unsigned low = (digit_[2 * k + 1] - HexValue(scrambled[2 * j + 1])) & 0x0Fu;
    return static_cast<Byte>(((high << 4) | low) ^ mask_[k]);
  }

  const Byte *digits() const { return digit_; }
  const Byte *mask() const { return mask_; }

 private:
  alignas(16) Byte digit_[2 * kPeriod];  // the scrambling digit of each character
  alignas(16) Byte mask_[kPeriod];       // the mask character of each pair
};

bool IsLetter(Byte b) { return LetterValue(b) >= 0; }

#if defined(__SSE2__)
// Each byte of `x` within [lo, hi]: 0xFF, else 0.
__m128i InRange(__m128i x, Byte lo, Byte hi) {
  const __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + (hi - lo) + 1)));
}

// Whether all of 256 bytes are upper-case hex digits.
bool AllUpperHex(const Byte *s) {
  __m128i ok = _mm_set1_epi8(-1);
  for (std::size_t k = 0; k < 256; k += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
    ok = _mm_and_si128(ok, _mm_or_si128(InRange(x, '0', '9'), InRange(x, 'A', 'F')));
  }
  return _mm_movemask_epi8(ok) == 0xFFFF;
}

// The values of sixteen upper-case hex digits `c` with the scrambling undone by `digits`.
__m128i Unscramble(__m128i c, __m128i digits) {
  const __m128i letter = _mm_cmpgt_epi8(c, _mm_set1_epi8('9'));
  const __m128i value =
      _mm_sub_epi8(_mm_sub_epi8(c, _mm_set1_epi8('0')), _mm_and_si128(letter, _mm_set1_epi8(7)));
  return _mm_and_si128(_mm_sub_epi8(digits, value), _mm_set1_epi8(0x0F));
}

// Eight pairs of 4-bit values as eight bytes, each in the low byte of its 16-bit lane.
__m128i Pairs(__m128i values) {
  return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(values, 4), _mm_srli_epi16(values, 8)),
                       _mm_set1_epi16(0x00FF));
}

// Each byte that is a base64 letter: 0xFF, else 0. '+' and '/' differ in bit 2 alone.
__m128i Letters(__m128i b) {
  const __m128i alpha = InRange(_mm_or_si128(b, _mm_set1_epi8(0x20)), 'a', 'z');
  const __m128i digit = InRange(b, '0', '9');
  const __m128i sign = _mm_cmpeq_epi8(_mm_or_si128(b, _mm_set1_epi8(4)), _mm_set1_epi8('/'));
  return _mm_or_si128(_mm_or_si128(alpha, digit), sign);
}

// Whether the 32 pairs of one period, from `scrambled` (64 upper-case hex digits that
// start a period), all unmask to base64 letters.
bool AllLetters(const Byte *scrambled, const Unmasking &unmasking) {
  auto load = [](const Byte *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
  auto pairs = [&](std::size_t half) {
    const std::size_t at = 32 * half;
    const __m128i first = Pairs(Unscramble(load(scrambled + at), load(unmasking.digits() + at)));
    const __m128i second =
        Pairs(Unscramble(load(scrambled + at + 16), load(unmasking.digits() + at + 16)));
    return _mm_xor_si128(_mm_packus_epi16(first, second), load(unmasking.mask() + 16 * half));
  };
  return _mm_movemask_epi8(_mm_and_si128(Letters(pairs(0)), Letters(pairs(1)))) == 0xFFFF;
}
#endif

// The index of the first character of s[from, n) that is not an upper-case hex digit, or n.
std::size_t FirstNotHex(const Byte *s, std::size_t from, std::size_t n) {
  std::size_t i = from;
#if defined(__SSE2__)
  while (i + 256 <= n && AllUpperHex(s + i)) i += 256;
#endif
  while (i < n && IsUpperHex(s[i])) ++i;
  return i;
}

// The first inner index of [from, to) whose byte is no base64 letter, or `to`.
std::size_t FirstNotLetter(const Byte *scrambled, const Unmasking &unmasking, std::size_t from,
                           std::size_t to) {
  std::size_t j = from;
#if defined(__SSE2__)
  while (j < to && j % kPeriod != 0 && IsLetter(unmasking.At(scrambled, j))) ++j;
  if (j % kPeriod == 0) {
    while (j + kPeriod <= to && AllLetters(scrambled + 2 * j, unmasking)) j += kPeriod;
  }
#endif
  while (j < to && IsLetter(unmasking.At(scrambled, j))) ++j;
  return j;
}

}  // namespace

bool CheckTokenLayout(std::string_view token, std::size_t *encrypted_bytes, Error *error) {
  const auto *s = reinterpret_cast<const Byte *>(token.data());
  const std::size_t n = token.size();
  // The characters first, wherever the first bad one is: the mask's with its template.
  for (std::size_t i = 0; i < n && i < kMaskDigits; ++i) {
    const Byte c = s[i];
    if (!IsUpperHex(c) || (i == kFourIndex && c != '4') ||
        (i == kVariantIndex && (c < '8' || c > 'B'))) {
      return RefuseCharacter(token, i, error);
    }
  }
  if (n > kMaskDigits) {
    const std::size_t bad = FirstNotHex(s, kMaskDigits, n);
    if (bad != n) return RefuseCharacter(token, bad, error);
  }
  if (n < kMinTokenChars) return RefuseShortToken(n, error);
  if (n % 2 != 0) return RefuseOddLength(n, error);

  const Unmasking unmasking(token.substr(0, kMaskDigits));
  const Byte *scrambled = s + kMaskDigits;
  const std::size_t inner = (n - kMaskDigits) / 2;
  for (std::size_t j = 0; j < kPrefixChars; ++j) {
    const Byte b = unmasking.At(scrambled, j);
    if (!IsUpperHex(b)) return RefuseTimePrefix(j, static_cast<char>(b), error);
  }

  // The encrypted text, as DecodeBase64 checks it: letters up to the padding, then the
  // length, then the bits that the last letter before the padding leaves over.
  const std::size_t length = inner - kPrefixChars;
  std::size_t padding = 0;
  if (length >= 1 && unmasking.At(scrambled, inner - 1) == '=') {
    padding = length >= 2 && unmasking.At(scrambled, inner - 2) == '=' ? 2 : 1;
  }
  const std::size_t letters_end = inner - padding;
  const std::size_t bad = FirstNotLetter(scrambled, unmasking, kPrefixChars, letters_end);
  if (bad != letters_end) {
    return RefuseEncryptedText(bad - kPrefixChars, static_cast<char>(unmasking.At(scrambled, bad)),
                               error);
  }
  if (length % 4 != 0) return RefuseBase64Length(length, n, error);
  if (padding != 0) {
    const std::size_t last = letters_end - 1;
    const Byte b = unmasking.At(scrambled, last);
    const int spare_bits = padding == 2 ? 0x0F : 0x03;
    if ((LetterValue(b) & spare_bits) != 0) {
      return RefuseEncryptedText(last - kPrefixChars, static_cast<char>(b), error);
    }
  }
  *encrypted_bytes = length / 4 * 3 - padding;
  return true;
}

}  // namespace tvk::reader::internal
