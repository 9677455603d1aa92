// The request token: the plaintext encrypted by the host with the request
// key, prefixed with the time and hidden under a random mask.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tvk/bridge.h"
#include "tvk/bridge_format.h"
#include "tvk/player.h"
#include "tvk_request_key.h"

namespace {

constexpr char kPlaintextFormat[] = "uid=%s&content=%s&volume=%f&duration=%d&appid=%s";
constexpr char kMaskTemplate[] = "xxxxxxxxxxxx4xxxyxxxxxxxxxxxxxxx";
constexpr char kDigits[] = "0123456789ABCDEF";
// The 1000-byte token holds 32 mask digits, 2 * (6 + n) digits and a NUL.
constexpr jint kMaxEncrypted = 477;

static_assert(sizeof kRequestKeyText <= 2000, "request key text exceeds its 2000-byte buffer");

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
  const char *contentChars = env->GetStringUTFChars(content, nullptr);
  if (contentChars == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  char appId[200] = {};
  if (bridge_appId(env, context, appId, sizeof appId) == nullptr) {
    env->ReleaseStringUTFChars(content, contentChars);
    return nullptr;
  }
  // Not cleared first: bridge_format ends what it writes with a NUL, and
  // leaves the empty text when it refuses.
  char plaintext[16000];
  const BridgeArg values[] = {bridge_argText(uid), bridge_argText(contentChars),
                              bridge_argReal(static_cast<double>(volume)), bridge_argInt(duration),
                              bridge_argText(appId)};
  const int plainLength = bridge_format(plaintext, sizeof plaintext, kPlaintextFormat, values, 5);
  env->ReleaseStringUTFChars(content, contentChars);
  if (plainLength < 0) {
    bridge_throw(env, "request plaintext longer than 15999 bytes");
    return nullptr;
  }

  // Encrypted text.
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
  for (size_t j = 0; j < innerLength; ++j) {
    const unsigned v =
        static_cast<unsigned char>(inner[j]) ^ static_cast<unsigned char>(mask[j % 32]);
    const size_t p = 2 * j;
    hex[p] = kDigits[(maskValue[(7 * p) % 32] - static_cast<int>(v >> 4)) & 0xF];
    hex[p + 1] = kDigits[(maskValue[(7 * p + 7) % 32] - static_cast<int>(v & 0xF)) & 0xF];
  }
  token[tokenLength] = '\0';
  return env->NewStringUTF(token);
}
