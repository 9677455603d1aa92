// The small native methods: version and length check.
#include "tvk/player.h"

#include <stdint.h>

#include "bridge/internal/bridge.h"
#include "bridge/internal/bridge_format.h"
#include "tvk_version.h"

extern "C" JNIEXPORT jstring JNICALL Java_net_tonvik_lib_TVKPlayer_getVersion(JNIEnv *env,
                                                                              jobject player) {
  (void)player;
  // The version text goes to the host through a 10-byte buffer, so that a
  // project(VERSION) longer than 9 characters fails the build here, not a
  // caller. The buffer is the call's own rather than process-wide because
  // calls on several threads would write one shared buffer at once: a data
  // race, even with the same bytes.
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
