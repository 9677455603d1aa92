// The small native methods: version and length check.
#include "tvk/player.h"

#include <stdint.h>

#include "tvk/bridge.h"
#include "tvk/bridge_format.h"
#include "tvk_version.h"

extern "C" JNIEXPORT jstring JNICALL Java_net_tonvik_lib_TVKPlayer_getVersion(JNIEnv *env,
                                                                              jobject player) {
  (void)player;
  // A buffer of the call's own: threads calling at once share nothing.
  char version[10];
  static_assert(sizeof TVK_VERSION_TEXT <= sizeof version, "version text longer than its buffer");
  const BridgeArg arg = bridge_argText(TVK_VERSION_TEXT);
  bridge_format(version, sizeof version, "%s", &arg, 1);
  return env->NewStringUTF(version);
}

extern "C" JNIEXPORT void JNICALL Java_net_tonvik_lib_TVKPlayer_checkData(JNIEnv *env,
                                                                          jobject player,
                                                                          jint length) {
  (void)player;
  // One unsigned comparison: 0 and every negative length wrap above 79.
  if (static_cast<uint32_t>(length) - 1u >= 80u) {
    bridge_throw(env, "InvalidString::");
  }
}
