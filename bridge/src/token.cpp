// The request token: the plaintext encrypted by the host with the request
// key, prefixed with the time and hidden under a random mask.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "internal/scoped_jni.h"
#include "tvk/bridge.h"
#include "tvk/bridge_format.h"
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
  char plaintext[16000] = {};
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
    const BridgeArg values[] = {bridge_argText(uid), bridge_argText(contentChars.get()),
                                bridge_argReal(static_cast<double>(volume)),
                                bridge_argInt(duration), bridge_argText(appId)};
    plainLength = bridge_format(plaintext, sizeof plaintext, kPlaintextFormat, values, 5);
  }  // the content text is released right after the plaintext is formatted
  if (plainLength < 0) {
    bridge_throw(env, "request plaintext longer than 15999 bytes");
    return nullptr;
  }

  // Encrypted text.
  char keyText[2000] = {};
  memcpy(keyText, kRequestKeyText, sizeof kRequestKeyText);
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
  // encrypted text.
  char prefix[7] = {};
  const auto now = static_cast<uint64_t>(time(nullptr));
  const BridgeArg high = bridge_argUnsigned(static_cast<uint32_t>((now >> 16) & 0xFF));
  const BridgeArg middle = bridge_argUnsigned(static_cast<uint32_t>((now >> 8) & 0xFF));
  const BridgeArg low = bridge_argUnsigned(static_cast<uint32_t>(now & 0xFF));
  bridge_format(prefix, 7, "%02X", &high, 1);
  bridge_format(prefix + 2, 5, "%02X", &middle, 1);
  bridge_format(prefix + 4, 3, "%02X", &low, 1);
  char inner[500] = {};
  const BridgeArg parts[] = {bridge_argText(prefix), bridge_argText(encrypted)};
  const int innerLength = bridge_format(inner, sizeof inner, "%s%s", parts, 2);
  if (innerLength < 0) {
    bridge_throwTooLong(env, "inner text", sizeof inner - 1);
    return nullptr;
  }

  // Mask: a version-4 UUID's digit layout. The mask travels in the token, so
  // its randomness protects nothing; the seed is the processor time.
  srand(static_cast<unsigned>(clock()));  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  char mask[33];
  for (int i = 0; i < 32; ++i) {
    const int r = rand();  // NOLINT(cert-msc30-c,cert-msc50-cpp)
    const char t = kMaskTemplate[i];
    mask[i] = t == 'x' ? kDigits[r % 16] : (t == 'y' ? kDigits[8 + r % 4] : t);
  }
  mask[32] = '\0';

  // Substitution table: row j runs down the alphabet from mask digit j.
  char table[32][16];
  for (int j = 0; j < 32; ++j) {
    const int m = digitValue(mask[j]);
    for (int k = 0; k < 16; ++k) {
      table[j][k] = kDigits[(m - k + 16) % 16];
    }
  }

  // Hex text: each inner byte XOR the code of its mask character.
  char hex[1000] = {};
  for (int j = 0; j < innerLength; ++j) {
    const auto v = static_cast<uint32_t>(static_cast<unsigned char>(inner[j]) ^
                                         static_cast<unsigned char>(mask[j % 32]));
    const BridgeArg pair = bridge_argUnsigned(v);
    const size_t at = 2 * static_cast<size_t>(j);
    bridge_format(hex + at, sizeof hex - at, "%02X", &pair, 1);
  }

  // Scrambling, in place.
  for (int p = 0; hex[p] != '\0'; ++p) {
    hex[p] = table[(7 * p) % 32][digitValue(hex[p])];
  }

  char token[1000] = {};
  const BridgeArg pieces[] = {bridge_argText(mask), bridge_argText(hex)};
  if (bridge_format(token, sizeof token, "%s%s", pieces, 2) < 0) {
    bridge_throwTooLong(env, "request token", sizeof token - 1);
    return nullptr;
  }
  return env->NewStringUTF(token);
}
