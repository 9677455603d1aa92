// The user identifier's setter (its storage: uid_store.cpp).
#include <string.h>

#include "bridge/internal/bridge.h"
#include "bridge/internal/uid_store.h"
#include "tvk/player.h"

extern "C" JNIEXPORT void JNICALL Java_net_tonvik_lib_TVKPlayer_setUid(JNIEnv *env, jclass cls,
                                                                       jstring value) {
  (void)cls;
  char text[TVK_UID_CAPACITY] = {};
  if (bridge_copyString(env, value, text, sizeof text, "user identifier") == nullptr) {
    return;
  }
  if (strchr(text, '&') != nullptr || strchr(text, '=') != nullptr) {
    bridge_throw(env, "user identifier contains '&' or '='");
    return;
  }
  // The whole buffer, so that no byte of a longer old value stays behind.
  tvk::bridge::internal::StoreUid(text);
}
