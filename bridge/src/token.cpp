// The request token: the plaintext encrypted by the host with the request
// key, prefixed with the time and hidden under a random mask.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "bridge/internal/bridge.h"
#include "bridge/internal/bridge_format.h"
#include "bridge/internal/scoped_jni.h"
#include "bridge/internal/uid_store.h"
#include "tvk/player.h"
#include "tvk_request_key.h"

using tvk::bridge::internal::ScopedUtfChars;

namespace {

constexpr char kPlaintextFormat[] = "uid=%s&content=%s&volume=%f&duration=%d&appid=%s";
constexpr char kMaskTemplate[] = "xxxxxxxxxxxx4xxxyxxxxxxxxxxxxxxx";
constexpr char kDigits[] = "0123456789ABCDEF";
// The 1000-byte token holds 32 mask digits, 2 * (6 + n) digits and a NUL.
constexpr jint kMaxEncrypted = 477;

static_assert(sizeof kRequestKeyText <= 2000, "request key text exceeds its 2000-byte buffer");
// The encrypted text is the base64 of one ciphertext, as long as the modulus.
static_assert(4 * (((kRequestKeyModulusBits + 7) / 8 + 2) / 3) <= kMaxEncrypted,
              "the request key's encrypted text does not fit the token");

int digitValue(char d) { return d <= '9' ? d - '0' : d - 'A' + 10; }

}  // namespace

extern "C" JNIEXPORT jstring JNICALL Java_net_tonvik_lib_TVKPlayer_encryptedParameter(
    JNIEnv *env, jobject player, jobject context, jstring content, jint duration, jfloat volume) {
  (void)player;
  if (content == nullptr) {
    bridge_throwNull(env, "content");
    return nullptr;
  }

  // Request plaintext.
  // Not cleared first: bridge_format ends what it writes with a NUL, and
  // leaves the empty text when it refuses.
  char plaintext[16000];
  int plainLength = 0;
  {
    ScopedUtfChars contentChars(env, content);
    if (contentChars.get() == nullptr || bridge_pending(env)) {
      return nullptr;
    }
    char appId[200] = {};
    if (bridge_appId(env, context, appId, sizeof appId) == nullptr) {
      return nullptr;
    }
    // One whole value, whatever setUid does on other threads meanwhile.
    char uidText[TVK_UID_CAPACITY];
    tvk::bridge::internal::LoadUid(uidText);
    const BridgeArg values[] = {bridge_argText(uidText), bridge_argText(contentChars.get()),
                                bridge_argReal(static_cast<double>(volume)),
                                bridge_argInt(duration), bridge_argText(appId)};
    plainLength = bridge_format(plaintext, sizeof plaintext, kPlaintextFormat, values, 5);
  }  // the content text is released right after the plaintext is formatted
  if (plainLength < 0) {
    bridge_throwTooLong(env, "request plaintext", sizeof plaintext - 1);
    return nullptr;
  }

  // Encrypted text. The key text is copied into a buffer of the call's own,
  // like every text the token is made from: its 2000 bytes are the limit
  // that RequestKey.cmake and the static_assert above hold a build's key to.
  char keyText[2000];
  memcpy(keyText, kRequestKeyText, sizeof kRequestKeyText);  // with its NUL
  jobject key = bridge_makeKey(env, keyText);
  if (key == nullptr) {
    return nullptr;
  }
  char encrypted[4097] = {};
  const jint encryptedLength = bridge_encrypt(env, plaintext, key, encrypted, sizeof encrypted);
  jthrowable failure = env->ExceptionOccurred();
  if (failure != nullptr) {
    // The message is on purpose the encrypted-text buffer as the failed
    // encryption left it, the empty text: the host's own exception, attached
    // as the cause, says what failed (a plaintext too long for the key, a
    // missing cipher), which no text of the library's could say better.
    env->ExceptionClear();
    bridge_throwWithCause(env, encrypted, failure);
    return nullptr;
  }
  if (encryptedLength > kMaxEncrypted) {
    bridge_throwTooLong(env, "encrypted text", kMaxEncrypted);
    return nullptr;
  }

  // Inner text: the low 24 bits of the time as six hex digits, then the
  // encrypted text (at most 477 characters, so it fits).
  char inner[500];
  const auto now = static_cast<uint64_t>(time(nullptr));
  for (int i = 0; i < 6; ++i) {
    inner[i] = kDigits[(now >> (20 - 4 * i)) & 0xF];
  }
  const size_t innerLength = 6 + static_cast<size_t>(encryptedLength);
  if (encryptedLength < 0 || innerLength >= sizeof inner) {
    bridge_throwTooLong(env, "inner text", sizeof inner - 1);
    return nullptr;
  }
  memcpy(inner + 6, encrypted, static_cast<size_t>(encryptedLength));

  // Mask: a version-4 UUID's digit layout. The mask travels in the token, so
  // its randomness protects nothing; the seed is the processor time.
  srand(static_cast<unsigned>(clock()));  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  char mask[33];
  int maskValue[32];
  for (int i = 0; i < 32; ++i) {
    const int r = rand();  // NOLINT(cert-msc30-c,cert-msc50-cpp)
    const char t = kMaskTemplate[i];
    maskValue[i] = t == 'x' ? r % 16 : (t == 'y' ? 8 + r % 4 : digitValue(t));
    mask[i] = kDigits[maskValue[i]];
  }
  mask[32] = '\0';

  // The token: the mask, then each inner byte XOR the code of its mask
  // character as two hex digits, each digit d at position p of that hex text
  // scrambled to (m - d) mod 16, m the value of mask digit 7p mod 32 (row
  // 7p mod 32 of the substitution table, column d).
  char token[1000];
  const size_t tokenLength = sizeof mask - 1 + 2 * innerLength;
  if (tokenLength >= sizeof token) {
    bridge_throwTooLong(env, "request token", sizeof token - 1);
    return nullptr;
  }
  memcpy(token, mask, sizeof mask - 1);
  char *hex = token + (sizeof mask - 1);
  // Inner byte j's digits sit at positions 2j and 2j + 1, so their rows, like
  // its mask character, repeat every 32 bytes: two blocks of 16, each done
  // in vector registers (the mask values + 16, so that the subtraction never
  // borrows). The last bytes of a block that does not fill go one by one.
  typedef uint8_t Bytes __attribute__((vector_size(16)));
  uint8_t rows[2][2][16];  // [block][0 high digit, 1 low digit][byte]
  for (size_t k = 0; k < 32; ++k) {
    rows[k / 16][0][k % 16] = static_cast<uint8_t>(maskValue[(14 * k) % 32] + 16);
    rows[k / 16][1][k % 16] = static_cast<uint8_t>(maskValue[(14 * k + 7) % 32] + 16);
  }
  size_t j = 0;
  for (; j + 16 <= innerLength; j += 16) {
    const size_t block = (j / 16) % 2;
    Bytes bytes, maskBytes, high, low;
    memcpy(&bytes, inner + j, sizeof bytes);
    memcpy(&maskBytes, mask + 16 * block, sizeof maskBytes);
    memcpy(&high, rows[block][0], sizeof high);
    memcpy(&low, rows[block][1], sizeof low);
    const Bytes v = bytes ^ maskBytes;
    const Bytes h = (high - (v >> 4)) & 15;
    const Bytes l = (low - (v & 15)) & 15;
    const Bytes hc = h + '0' + (Bytes)((h > 9) & 7);
    const Bytes lc = l + '0' + (Bytes)((l > 9) & 7);
    const Bytes first =
        __builtin_shufflevector(hc, lc, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const Bytes second = __builtin_shufflevector(hc, lc, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13,
                                                 29, 14, 30, 15, 31);
    memcpy(hex + 2 * j, &first, sizeof first);
    memcpy(hex + 2 * j + 16, &second, sizeof second);
  }
  for (; j < innerLength; ++j) {
    const size_t k = j % 32;
    const unsigned v = static_cast<unsigned char>(inner[j]) ^ static_cast<unsigned char>(mask[k]);
    hex[2 * j] = kDigits[(rows[k / 16][0][k % 16] - (v >> 4)) & 0xF];
    hex[2 * j + 1] = kDigits[(rows[k / 16][1][k % 16] - (v & 0xF)) & 0xF];
  }
  token[tokenLength] = '\0';
  return env->NewStringUTF(token);
}
