// libFuzzer target over the token reader. The first byte picks what the rest is:
//   0  a token: UnpackToken, and when it is accepted, the send time near a reference
//      taken from the input; re-making the token from its parts gives it back.
//   1  an inner text (prefix + encrypted text) under a mask taken from the input: the
//      token made from it must read back exactly when the inner text is sound.
//   2  a plaintext: when ParseRequestPlaintext accepts it, formatting the fields again
//      gives the plaintext back, so no split can move bytes between fields.
//   3  bytes to show: JsonString stays printable ASCII, TerminalText holds no control,
//      TerminalText and FieldText, unescaped by the manual's rule, give the bytes back,
//      DecodeBase64 never reads or writes out of bounds.
// A broken property aborts, which libFuzzer reports like a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "hidden_characters.h"
#include "support/token_text.h"
#include "tvk/reader/base64.h"
#include "tvk/reader/request_plaintext.h"
#include "tvk/reader/send_time.h"
#include "tvk/reader/text_escape.h"
#include "tvk/reader/token_layout.h"

namespace {

using namespace tvk::reader;

using tvk::testing::kHexDigits;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Make(const std::string &mask, std::string_view inner) {
  return tvk::testing::MakeToken(mask, inner);
}

std::string MaskFrom(std::string_view *data) {
  std::string mask(32, '0');
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned r = i < data->size() ? static_cast<unsigned char>((*data)[i]) : i;
    mask[i] = i == 12 ? '4' : i == 16 ? kHexDigits[8 + r % 4] : kHexDigits[r % 16];
  }
  data->remove_prefix(data->size() < 16 ? data->size() : 16);
  return mask;
}

void FuzzToken(std::string_view token) {
  TokenLayout layout;
  Error error;
  const bool read = UnpackToken(token, &layout, &error);
  if (!read) {
    Check(error.failure == Failure::kMalformedToken);
    Check(error.position <= token.size());
    Check(error.message.find('\n') == std::string::npos);
    return;
  }
  Check(Make(layout.mask, layout.time_prefix + layout.encrypted_text) == token);
  std::int64_t reference = 0;
  std::memcpy(&reference, token.data() + 32, sizeof reference);  // 12+ digits follow the mask
  reference %= kMaxReferenceSeconds;
  SendTime t;
  Check(ReconstructSendTime(layout.time_low24, reference, &t));
  Check((static_cast<std::uint64_t>(t.seconds) & 0xFFFFFF) == layout.time_low24);
  Check(t.offset >= -(1 << 23) && t.offset < (1 << 23) && t.seconds - reference == t.offset);
}

void FuzzInner(std::string_view data) {
  const std::string mask = MaskFrom(&data);
  const std::string token = Make(mask, data);
  TokenLayout layout;
  Error error;
  const bool read = UnpackToken(token, &layout, &error);
  bool sound = data.size() >= kPrefixChars;
  for (std::size_t i = 0; sound && i < kPrefixChars; ++i) {
    sound = std::strchr(kHexDigits, data[i]) != nullptr && data[i] != '\0';
  }
  sound = sound && DecodeBase64(data.substr(kPrefixChars), nullptr, nullptr);
  Check(read == sound);
  if (read) {
    Check(layout.mask == mask);
    Check(layout.time_prefix + layout.encrypted_text == data);
  } else {
    Check(error.position <= token.size());
  }
}

void FuzzPlaintext(std::string_view text) {
  RequestFields f;
  Error error;
  if (!ParseRequestPlaintext(text, &f, &error)) {
    Check(error.failure == Failure::kPlaintext && error.position <= text.size());
    return;
  }
  Check(f.uid.find_first_of("&=") == std::string::npos);
  Check(f.appid.find_first_not_of(
            "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_.") ==
        std::string::npos);
  const std::string again = "uid=" + f.uid + "&content=" + f.content + "&volume=" + f.volume_text +
                            "&duration=" + std::to_string(f.duration) + "&appid=" + f.appid;
  Check(again == text);
}

void FuzzShow(std::string_view bytes) {
  std::string json;
  Check(JsonString(bytes, &json));
  Check(json.size() >= 2 && json.front() == '"' && json.back() == '"');
  for (const char c : json) Check(c >= 0x20 && c < 0x7F);
  std::string shown;
  Check(TerminalText(bytes, &shown));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    Check(c >= 0x20 && c != 0x7F);
    if (c == 0xC2 && i + 1 < shown.size()) {
      const auto next = static_cast<unsigned char>(shown[i + 1]);
      Check(next < 0x80 || next > 0x9F);
    }
  }
  Check(tvk::testing::UnescapeText(shown) == bytes);
  std::string field;
  Check(FieldText(bytes, &field) && field.find(' ') == std::string::npos);
  Check(tvk::testing::UnescapeText(field) == bytes);
  std::string decoded;
  std::size_t bad = 0;
  if (DecodeBase64(bytes, &decoded, &bad)) {
    std::size_t padding = 0;
    while (padding < bytes.size() && bytes[bytes.size() - 1 - padding] == '=') ++padding;
    Check(padding <= 2 && decoded.size() == bytes.size() / 4 * 3 - padding);
  } else {
    Check(bad <= bytes.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      FuzzToken(rest);
      break;
    case 1:
      FuzzInner(rest);
      break;
    case 2:
      FuzzPlaintext(rest);
      break;
    default:
      FuzzShow(rest);
      break;
  }
  return 0;
}
