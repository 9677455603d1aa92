// The identity hash and the link built from it.
#include <ctype.h>
#include <string.h>

#include "bridge/internal/bridge.h"
#include "bridge/internal/bridge_format.h"
#include "bridge/internal/scoped_jni.h"
#include "tvk/player.h"

using tvk::bridge::internal::ScopedUtfChars;

// Hashes the player's identity together with the application identifier, and puts that hash into a
// link. getLicenseHash reads the `identity` field, joins it to the package name with an underscore
// and returns the SHA-256 digest as upper-case hex. The link function calls it first, lower-cases
// the result and formats it with the caller's text. Both return null on failure.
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
  // Holds 199 chars and the NUL: an identity of 150 chars and the underscore leave 48 for the
  // application identifier.
  char input[200] = {};
  int joined = 0;
  {
    ScopedUtfChars identityChars(env, identity);
    if (identityChars.get() == nullptr || bridge_pending(env)) {
      return nullptr;
    }
    char appId[200] = {};
    if (bridge_appId(env, context, appId, sizeof appId) == nullptr) {
      return nullptr;
    }
    const BridgeArg args[] = {bridge_argText(identityChars.get()), bridge_argText(appId)};
    joined = bridge_format(input, sizeof input, "%s_%s", args, 2);
  }  // the identity text is released once the digest input is joined
  if (joined < 0) {
    bridge_throwTooLong(env, "identity and application identifier", sizeof input - 1);
    return nullptr;
  }
  // A SHA-256 digest has 32 bytes, so 64 digits and the NUL are written here.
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
  // Checked before the hash is made, so a null text costs no host look-ups or digest.
  if (text == nullptr) {
    bridge_throwNull(env, "link text");
    return nullptr;
  }
  jstring hash = getLicenseHash(env, player, context);
  if (hash == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  ScopedUtfChars textChars(env, text);
  if (textChars.get() == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  ScopedUtfChars hashChars(env, hash);
  if (hashChars.get() == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  // The host's chars are read-only; the lower-cased copy is ours. The hash
  // has at most 98 digits.
  char lower[100] = {};
  const char *hashText = hashChars.get();
  // Stops one short of the buffer, whose zero fill then ends the text. The cast matters because
  // tolower is undefined for negative values other than EOF.
  for (size_t i = 0; hashText[i] != '\0' && i < sizeof lower - 1; ++i) {
    lower[i] = static_cast<char>(tolower(static_cast<unsigned char>(hashText[i])));
  }
  char link[1000] = {};
  const BridgeArg args[] = {bridge_argText(textChars.get()), bridge_argText(lower)};
  const int n = bridge_format(link, sizeof link, TVK_LINK_FORMAT, args, 2);
  // Given back in the order they were taken.
  textChars.release();
  hashChars.release();
  // By now `link` has its own copy of both texts, so the released chars are no longer needed.
  if (n < 0) {
    bridge_throwTooLong(env, "link", sizeof link - 1);
    return nullptr;
  }
  return env->NewStringUTF(link);
}
