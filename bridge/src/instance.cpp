// A host object from a getInstance factory: the digest, the key factory and the cipher.
// Apart from the look-ups (lookup.cpp), which the exceptions use in their turn, so that
// the two never need each other.
#include "bridge/internal/bridge.h"

jobject bridge_getInstance(JNIEnv *env, jclass cls, jmethodID factory, const char *name) {
  jstring text = env->NewStringUTF(name);
  if (text == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  jobject instance = env->CallStaticObjectMethod(cls, factory, text);
  if (bridge_pending(env)) {
    return nullptr;
  }
  if (instance == nullptr) {
    bridge_throwNull(env, name);
  }
  return instance;
}
