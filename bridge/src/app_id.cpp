// The application identifier: android.content.Context#getPackageName().
#include "bridge/internal/bridge.h"

char *bridge_appId(JNIEnv *env, jobject context, char *destination, size_t capacity) {
  if (context == nullptr) {
    bridge_throwNull(env, "context");
    return nullptr;
  }
  static const BridgeMember kMembers[] = {{"getPackageName", "()Ljava/lang/String;", false}};
  jmethodID methods[1];
  jclass cls = bridge_lookUp(env, "android/content/Context", kMembers, methods);
  if (cls == nullptr) {
    return nullptr;
  }
  // A call through a method of another class is undefined in JNI (CheckJNI
  // aborts), so anything that isn't a Context is refused first.
  if (env->IsInstanceOf(context, cls) != JNI_TRUE) {
    bridge_throw(env, "context is not an android.content.Context");
    return nullptr;
  }
  auto name = static_cast<jstring>(env->CallObjectMethod(context, methods[0]));
  if (bridge_pending(env)) {
    return nullptr;
  }
  return bridge_copyString(env, name, destination, capacity, "application identifier");
}
