// The identity hash and the link built from it.
#include <ctype.h>
#include <string.h>

#include "tvk/bridge.h"
#include "tvk/bridge_format.h"
#include "tvk/player.h"

extern "C" JNIEXPORT jstring JNICALL getLicenseHash(JNIEnv *env, jobject player, jobject context) {
  if (player == nullptr) {
    bridge_throwNull(env, "player");
    return nullptr;
  }
  jclass cls = env->GetObjectClass(player);
  jfieldID field = env->GetFieldID(cls, "identity", "Ljava/lang/String;");
  if (field == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  auto identity = static_cast<jstring>(env->GetObjectField(player, field));
  if (identity == nullptr) {
    bridge_throwNull(env, "identity");
    return nullptr;
  }
  const char *identityChars = env->GetStringUTFChars(identity, nullptr);
  if (identityChars == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  char appId[200] = {};
  if (bridge_appId(env, context, appId, sizeof appId) == nullptr) {
    env->ReleaseStringUTFChars(identity, identityChars);
    return nullptr;
  }
  char input[200] = {};
  const BridgeArg args[] = {bridge_argText(identityChars), bridge_argText(appId)};
  const int joined = bridge_format(input, sizeof input, "%s_%s", args, 2);
  env->ReleaseStringUTFChars(identity, identityChars);
  if (joined < 0) {
    bridge_throw(env, "identity and application identifier longer than 199 bytes");
    return nullptr;
  }
  char hex[100];
  if (bridge_digestHex(env, input, hex, sizeof hex) < 0) {
    return nullptr;
  }
  return env->NewStringUTF(hex);
}

extern "C" JNIEXPORT jstring JNICALL Java_net_tonvik_lib_TVKPlayer_getLink(JNIEnv *env,
                                                                           jobject player,
                                                                           jobject context,
                                                                           jstring text) {
  if (text == nullptr) {
    bridge_throwNull(env, "link text");
    return nullptr;
  }
  jstring hash = getLicenseHash(env, player, context);
  if (hash == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  const char *textChars = env->GetStringUTFChars(text, nullptr);
  if (textChars == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  const char *hashChars = env->GetStringUTFChars(hash, nullptr);
  if (hashChars == nullptr || bridge_pending(env)) {
    env->ReleaseStringUTFChars(text, textChars);
    return nullptr;
  }
  // The host's chars are read-only; the lower-cased copy is ours. The hash
  // has at most 98 digits.
  char lower[100] = {};
  for (size_t i = 0; hashChars[i] != '\0' && i < sizeof lower - 1; ++i) {
    lower[i] = static_cast<char>(tolower(static_cast<unsigned char>(hashChars[i])));
  }
  char link[1000] = {};
  const BridgeArg args[] = {bridge_argText(textChars), bridge_argText(lower)};
  const int n = bridge_format(link, sizeof link, TVK_LINK_FORMAT, args, 2);
  env->ReleaseStringUTFChars(text, textChars);
  env->ReleaseStringUTFChars(hash, hashChars);
  if (n < 0) {
    bridge_throw(env, "link longer than 999 bytes");
    return nullptr;
  }
  return env->NewStringUTF(link);
}
